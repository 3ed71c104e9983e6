// The hand-over sink: every byte reaches the real sink in order, and a failure of the real sink comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "cli/pipelined_sink.h"
#include "io/text_sink.h"
#include "support/limited_sink.h"

namespace pixolune::cli {
namespace {

using pixolune::testing::LimitedSink;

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

TEST(PipelinedSink, ATextSinkMakesItsBytesInTheChunksAndTheyArriveInOrder) {
    // Pieces and room of many sizes, a piece larger than the text sink's buffer, chunk ends crossed in
    // the middle of pieces, the pipe's own writes between two text sinks.
    const std::string source = counting(PipelinedSink::kChunkBytes * 2 + 777);
    std::string expected;
    LimitedSink out(std::size_t{1} << 30);
    {
        PipelinedSink pipe(out);
        for (int round = 0; round < 2; ++round) {
            exporting::TextSink sink(pipe, exporting::TextEncoding::Utf8, exporting::LineEnd::Lf, 5000);
            std::size_t at = 0;
            for (std::size_t n = 1; at + n < source.size() / 2; n = n * 3 % 4999 + 1) {
                if (n % 2 == 0) {
                    sink.piece(std::string_view(source).substr(at, n));
                } else {
                    char* room = sink.room(n);
                    std::copy_n(source.data() + at, n, room);
                    sink.commit(n);
                }
                expected.append(source, at, n);
                at += n;
            }
            sink.piece(std::string_view(source).substr(at));  // larger than the buffer: passed on whole
            expected.append(source, at);
            ASSERT_TRUE(sink.flush().ok());
            ASSERT_TRUE(pipe.write("between"));
            expected += "between";
        }
        EXPECT_TRUE(pipe.finish());
    }
    EXPECT_TRUE(out.bytes == expected);
}

}  // namespace
}  // namespace pixolune::cli
