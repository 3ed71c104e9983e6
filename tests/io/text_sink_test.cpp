/*
 * Checks the writer that turns UTF-8 text into Shift_JIS or UTF-8 bytes and passes them to a byte
 * sink. Text collects in a buffer, or in memory lent by the receiver if it offers that, and
 * flush() hands over the rest and returns the overall status. The output tests build the expected
 * bytes by hand or alongside the calls, several with a 64-byte buffer so that its edges are met
 * often. Failure is lasting, whether it comes from the text or from the receiver: later calls
 * write nothing more and flush() keeps reporting it.
 */
#include "io/text_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "export/export_test_util.h"

namespace pixolune::exporting {
namespace {

using testing::FailingSink;
using testing::hex;

// Accepts everything and counts the calls, so a test can check how output was batched apart from
// what it contains. The using declaration brings back the base overloads that the override would
// hide.
class CountingSink final : public ByteSink {
  public:
    bool write(const char* data, std::size_t size) override {
        ++calls;
        bytes.append(data, size);
        return true;
    }
    using ByteSink::write;
    std::string bytes;
    int calls = 0;
};

// Lends the whole of a buffer of its own and counts which way the bytes came; fails once it holds more
// than `limit` bytes.
class LendingStringSink final : public LendingSink {
  public:
    explicit LendingStringSink(std::size_t loanSize, std::size_t limit = std::string::npos)
        : loan_(loanSize), limit_(limit) {}
    bool write(const char* data, std::size_t size) override {
        ++writes;
        bytes.append(data, size);
        // The bytes are stored before the limit is checked, so the call that crosses the limit
        // fails but its data can still be compared.
        return bytes.size() <= limit_;
    }
    using ByteSink::write;
    // An empty span refuses a request larger than the buffer. Otherwise the same memory is lent
    // each time, so bytes not handed to keep() are overwritten by the next loan.
    std::span<char> lend(std::size_t atLeast) override {
        if (atLeast > loan_.size()) return {};
        return loan_;
    }
    bool keep(std::size_t n) override {
        ++keeps;
        // An excessive count is remembered and the copy is clamped, so it shows up as a failed
        // check and not as a read past the buffer.
        overran = overran || n > loan_.size();
        bytes.append(loan_.data(), std::min(n, loan_.size()));
        return bytes.size() <= limit_;
    }
    std::string bytes;
    int writes = 0;
    int keeps = 0;
    bool overran = false;

  private:
    std::vector<char> loan_;
    std::size_t limit_;
};

TEST(TextSink, WritesShiftJisLinesAndPiecesWithoutByteOrderMark) {
    StringSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    sink.piece("A■");
    sink.line("　B");
    sink.line("");
    sink.piece("<font>");
    ASSERT_TRUE(sink.flush().ok());
    // A is 41, ■ is 81 A1, the wide space is 81 40 and B is 42, followed by CR LF. The empty line
    // adds just another 0D 0A, and the last piece gets no line end.
    EXPECT_EQ(hex(out.bytes), "41 81 A1 81 40 42 0D 0A 0D 0A 3C 66 6F 6E 74 3E");
}

TEST(TextSink, PassesUtf8ThroughInUtf8Mode) {
    StringSink out;
    TextSink sink(out, TextEncoding::Utf8);
    sink.line("■　x");
    ASSERT_TRUE(sink.flush().ok());
    EXPECT_EQ(hex(out.bytes), "E2 96 A0 E3 80 80 78 0D 0A");
}

TEST(TextSink, EncodedGivesTheBytesOfEachEncoding) {
    StringSink out;
    TextSink sjis(out, TextEncoding::ShiftJis);
    TextSink utf8(out, TextEncoding::Utf8);
    EXPECT_EQ(hex(sjis.encoded("■")), "81 A1");
    EXPECT_EQ(hex(sjis.encoded("■")), "81 A1");  // from the cache the second time
    EXPECT_EQ(hex(utf8.encoded("　")), "E3 80 80");
    EXPECT_EQ(charsetName(TextEncoding::ShiftJis), "Shift_JIS");
    EXPECT_EQ(charsetName(TextEncoding::Utf8), "UTF-8");
}

TEST(TextSink, TextWithoutAnEncodingFailsTheSinkForGood) {
    struct Case {
        TextEncoding encoding;
        std::string text;
    };
    const Case cases[] = {
        {TextEncoding::ShiftJis, "caption \xF0\x9F\x98\x80"},  // an emoji has no Shift_JIS code
        {TextEncoding::ShiftJis, "broken \xFF"},
        {TextEncoding::Utf8, "broken \xC3"},  // a cut-off sequence is no UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.text));
        StringSink out;
        TextSink sink(out, c.encoding);
        // This short line is still in the buffer when the bad piece arrives. The failure must drop
        // it too, which is why the output is expected to be empty at the end.
        sink.line("before");
        sink.piece(c.text);
        EXPECT_FALSE(sink.ok());
        sink.line("after");
        const Status s = sink.flush();
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
        EXPECT_NE(s.error().detail.find(std::string(charsetName(c.encoding))), std::string::npos)
            << s.error().detail;
        EXPECT_EQ(out.bytes, "");  // a failed sink hands nothing more on
    }
}

TEST(TextSink, FailingByteSinkFailsTheSinkAndItStaysFailed) {
    FailingSink out(100);
    TextSink sink(out, TextEncoding::ShiftJis, 64);
    // 500 bytes pass through a 64-byte buffer, so the receiver's failure already shows during the
    // loop, before any flush.
    for (int i = 0; i < 50; ++i) sink.piece("0123456789");
    EXPECT_FALSE(sink.ok());
    const int callsAtFailure = out.calls;
    for (int i = 0; i < 50; ++i) sink.piece("0123456789");
    const Status s = sink.flush();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
    EXPECT_EQ(out.calls, callsAtFailure);  // no more writes after the first failure
    EXPECT_FALSE(sink.flush().ok());
}

TEST(TextSink, BuffersManyPiecesIntoFewWritesInOrder) {
    CountingSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    std::string expected;
    // The 20000 bytes have to fit the default buffer for the counts below to hold: no call before
    // the flush and exactly one after it.
    for (int i = 0; i < 10000; ++i) {
        sink.piece("ab");
        expected += "ab";
    }
    EXPECT_EQ(out.calls, 0);  // all still in the buffer
    ASSERT_TRUE(sink.flush().ok());
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.bytes, expected);
}

TEST(TextSink, KeepsOrderAcrossBufferEdgesAndOversizedPieces) {
    CountingSink out;
    TextSink sink(out, TextEncoding::ShiftJis, 64);
    std::string expected;
    const std::string big(1000, 'x');
    for (int i = 0; i < 20; ++i) {
        const std::string small = std::to_string(i) + "■";
        sink.piece(small);
        expected += testing::sjis(small);
        // Rounds 0, 7 and 14 insert 1000 bytes, far more than the buffer, and whatever was
        // buffered before must still come out ahead of them.
        if (i % 7 == 0) {
            sink.raw(big);
            expected += big;
        }
        // room() gives space to write into directly; the ten bytes become part of the output only
        // through commit().
        char* room = sink.room(10);
        for (int k = 0; k < 10; ++k) room[k] = static_cast<char>('a' + k);
        sink.commit(10);
        expected += "abcdefghij";
    }
    ASSERT_TRUE(sink.flush().ok());
    EXPECT_EQ(out.bytes, expected);
    // The output is 3270 bytes, about 52 full buffers of 64, so the bound leaves slack for buffers
    // handed on partly filled.
    EXPECT_LT(out.calls, 80);
}

TEST(TextSink, MakesItsBytesInTheLoansOfALendingSink) {
    // Pieces, room and line ends in the loans, a piece larger than the sink's own buffer written whole;
    // a lender whose output fails fails the sink.
    for (const std::size_t limit : {std::string::npos, std::size_t{20000}}) {
        // The output comes to 32890 bytes, so the limit of 20000 is crossed midway. Without the
        // big piece 31890 bytes remain, which need at least four loans of 8192; hence the check
        // for more than three keeps.
        LendingStringSink out(8192, limit);
        std::string expected;
        {
            TextSink sink(out, TextEncoding::ShiftJis, LineEnd::CrLf, 64);
            const std::string big(1000, 'x');
            for (int i = 0; i < 3000; ++i) {
                sink.piece(std::to_string(i) + "■");
                expected += testing::sjis(std::to_string(i) + "■");
                char* room = sink.room(3);
                std::copy_n("abc", 3, room);
                sink.commit(3);
                sink.endLine();
                expected += "abc\r\n";
                if (i == 1500) {
                    sink.raw(big);
                    expected += big;
                }
            }
            const Status s = sink.flush();
            if (limit == std::string::npos) {
                ASSERT_TRUE(s.ok());
            } else {
                ASSERT_FALSE(s.ok());
                EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
            }
        }
        EXPECT_FALSE(out.overran);
        if (limit == std::string::npos) {
            EXPECT_EQ(out.bytes, expected);
            EXPECT_EQ(out.writes, 1);  // the big piece; the rest was made in the loans
            EXPECT_GT(out.keeps, 3);
        } else {
            // A failed run may end anywhere beyond the limit, so only the first 20000 bytes are
            // compared; they must be in order and without gaps.
            EXPECT_EQ(out.bytes.substr(0, limit), expected.substr(0, limit));
        }
    }
}

}  // namespace
}  // namespace pixolune::exporting
