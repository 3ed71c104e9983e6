// The hand-over sink: every byte reaches the real sink in order, and a failure of the real sink comes back.
#include <gtest/gtest.h>

#include <string>

#include "cli/pipelined_sink.h"

namespace pixolune::cli {
namespace {

// Takes `limit` bytes, then fails.
struct LimitedSink final : ByteSink {
    explicit LimitedSink(std::size_t limit) : limit(limit) {}
    bool write(const char* data, std::size_t size) override {
        if (bytes.size() + size > limit) return false;
        bytes.append(data, size);
        return true;
    }
    using ByteSink::write;
    std::size_t limit;
    std::string bytes;
};

std::string counting(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

TEST(PipelinedSink, EveryByteArrivesInOrder) {
    // Small, chunk-sized and odd-sized pieces, more than the chunks it may hold at once.
    const std::string text = counting(PipelinedSink::kChunkBytes * (PipelinedSink::kChunks + 4) + 12345);
    LimitedSink out(text.size());
    {
        PipelinedSink pipe(out);
        std::size_t at = 0;
        for (std::size_t piece : {1u, 7u, 4096u, 1u << 20, 3u << 20, 99u}) {
            ASSERT_TRUE(pipe.write(text.data() + at, piece));
            at += piece;
        }
        ASSERT_TRUE(pipe.write(text.data() + at, text.size() - at));
        EXPECT_TRUE(pipe.finish());
        EXPECT_TRUE(pipe.finish());  // once finished, again is harmless
    }
    EXPECT_TRUE(out.bytes == text);

    LimitedSink empty(0);
    PipelinedSink nothing(empty);
    EXPECT_TRUE(nothing.finish());
}

TEST(PipelinedSink, AFailureOfTheRealSinkIsReported) {
    const std::string text = counting(PipelinedSink::kChunkBytes * 12);
    LimitedSink out(PipelinedSink::kChunkBytes * 2);
    PipelinedSink pipe(out);
    bool refused = false;
    for (std::size_t at = 0; at < text.size(); at += 1000)
        if (!pipe.write(text.data() + at, std::min<std::size_t>(1000, text.size() - at))) refused = true;
    EXPECT_TRUE(refused);
    EXPECT_FALSE(pipe.finish());
    EXPECT_EQ(out.bytes, text.substr(0, out.bytes.size()));
}

}  // namespace
}  // namespace pixolune::cli
