// The text sink every exported text and HTML file is written through: lines (text + the line end, CR LF
// unless the sink was made for LF) and pieces (text alone), given as UTF-8 and written in the file's
// encoding, buffered over a ByteSink.
//
// Shift_JIS is Windows code page 932 (iconv "CP932", or "SHIFT_JIS" where only that name exists): ASCII
// one byte each, "■" 81 A1, "　" 81 40, no byte-order mark. UTF-8 text passes through unchanged (it is still
// checked to be valid UTF-8). ASCII text is copied straight into the buffer; a non-ASCII text is converted
// once and the bytes are cached, so iconv never runs per pixel. Nothing reaches the ByteSink before the
// buffer fills or flush() is called: call flush() at the end and look at its Status. Where the ByteSink
// lends its buffers (a LendingSink), the text is made in them rather than copied over, so between the
// first byte and flush() nothing else may write to that ByteSink.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/byte_sink.h"
#include "picture/result.h"

namespace pixolune::exporting {

enum class TextEncoding { ShiftJis, Utf8 };
// CR LF is what files get; LF is what a terminal or a Unix tool expects.
enum class LineEnd { CrLf, Lf };

// The name an HTML page declares for the encoding: "Shift_JIS" or "UTF-8".
std::string_view charsetName(TextEncoding encoding);

// Converts UTF-8 text to `encoding`; an error names the text that has no encoding there.
Result<std::string> encodeText(std::string_view utf8, TextEncoding encoding);

class TextSink {
  public:
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

    TextSink(ByteSink& out, TextEncoding encoding, std::size_t bufferSize = kDefaultBufferSize);
    TextSink(ByteSink& out, TextEncoding encoding, LineEnd lineEnd,
             std::size_t bufferSize = kDefaultBufferSize);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    TextEncoding encoding() const { return encoding_; }
    LineEnd lineEnd() const { return lineEnd_; }

    // Text followed by the line end.
    void line(std::string_view utf8) {
        piece(utf8);
        endLine();
    }
    void endLine() {
        if (lineEnd_ == LineEnd::CrLf)
            raw("\r\n", 2);
        else
            rawChar('\n');
    }
    // Text alone; it continues the current line.
    void piece(std::string_view utf8) {
        if (isAscii(utf8))
            raw(utf8.data(), utf8.size());
        else
            nonAsciiPiece(utf8);
    }

    // The bytes of `utf8` in this sink's encoding, for writers that keep them to write with raw();
    // empty (and the sink failed) when the text has no encoding here.
    std::string encoded(std::string_view utf8);

    // Bytes already in this sink's encoding.
    void raw(const char* data, std::size_t size) {
        if (size <= capacity_ - used_) {
            std::memcpy(buffer_ + used_, data, size);
            used_ += size;
        } else {
            rawSlow(data, size);
        }
    }
    void raw(std::string_view bytes) { raw(bytes.data(), bytes.size()); }
    void rawChar(char c) {
        if (used_ == capacity_) drain(1);
        buffer_[used_++] = c;
    }

    // Direct access for tight loops: room(n) gives space for n bytes (n at most maxRoom()), commit(n)
    // keeps the n bytes written there.
    std::size_t maxRoom() const { return ownCapacity_; }
    char* room(std::size_t n) {
        if (n > capacity_ - used_) drain(n);
        return buffer_ + used_;
    }
    void commit(std::size_t n) { used_ += n; }

    // Hands the buffered bytes to the ByteSink and reports the state of the whole output so far.
    Status flush();
    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }

  private:
    static bool isAscii(std::string_view s) {
        for (unsigned char c : s)
            if (c >= 0x80) return false;
        return true;
    }
    void nonAsciiPiece(std::string_view utf8);
    void rawSlow(const char* data, std::size_t size);
    // Hands the bytes made so far on, then takes a buffer with room for at least `need` bytes: a loan of
    // the ByteSink's when it has one, else the sink's own.
    void drain(std::size_t need);
    void pass();
    void useOwnBuffer() {
        buffer_ = own_.get();
        capacity_ = ownCapacity_;
        lent_ = false;
    }
    void fail(Error e);

    ByteSink& out_;
    LendingSink* const lender_;  // out_, when it lends its buffers
    TextEncoding encoding_;
    LineEnd lineEnd_ = LineEnd::CrLf;
    std::unique_ptr<char[]> own_;
    std::size_t ownCapacity_;
    char* buffer_;  // own_, or a loan of lender_'s
    std::size_t capacity_;
    bool lent_ = false;
    std::size_t used_ = 0;
    Status status_;
    // The few non-ASCII texts a writer uses (squares, blanks, a caption), converted once.
    std::vector<std::pair<std::string, std::string>> cache_;
};

}  // namespace pixolune::exporting
