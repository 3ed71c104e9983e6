#include "io/text_sink.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

namespace pixolune::exporting {

namespace {

// Beyond this many distinct non-ASCII texts the sink converts without keeping the result; writers use
// two or three, so the limit only guards against a caller that pieces arbitrary text.
constexpr std::size_t kCacheLimit = 32;

class Converter {
  public:
    explicit Converter(const char* to) : cd_(iconv_open(to, "UTF-8")) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// The iconv name of Shift_JIS: glibc knows Windows code page 932 as "CP932"; a C library without it (as in
// the WebAssembly build) has the same bytes for every text the writers use under "SHIFT_JIS".
const char* shiftJisIconvName() {
    static const char* const name = [] {
        for (const char* candidate : {"CP932", "SHIFT_JIS"}) {
            const iconv_t cd = iconv_open(candidate, "UTF-8");
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(cd);
                return candidate;
            }
        }
        return "CP932";  // neither: the error names the one the desktop expects
    }();
    return name;
}

}  // namespace

std::string_view charsetName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "Shift_JIS";
}

Result<std::string> encodeText(std::string_view utf8, TextEncoding encoding) {
    // UTF-8 to UTF-8 is no change, but iconv still refuses a malformed sequence.
    const char* target = encoding == TextEncoding::Utf8 ? "UTF-8" : shiftJisIconvName();
    Converter conv(target);
    if (!conv.valid())
        return Error{ErrorCode::WriteFailed,
                     std::string("this system has no ") + target + " text conversion (iconv)"};

    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv's signature; it does not write the input
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t done = static_cast<std::size_t>(outPtr - out.data());
            out.resize(out.size() * 2);
            outPtr = out.data() + done;
            outLeft = out.size() - done;
            continue;
        }
        return Error{ErrorCode::WriteFailed, "the text \"" + std::string(utf8) + "\" cannot be written in " +
                                                 std::string(charsetName(encoding))};
    }
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

TextSink::TextSink(ByteSink& out, TextEncoding encoding, std::size_t bufferSize)
    : out_(out),
      lender_(dynamic_cast<LendingSink*>(&out)),
      encoding_(encoding),
      // Left uninitialised: every byte is written before it is passed on.
      own_(new char[std::max<std::size_t>(bufferSize, 64)]),
      ownCapacity_(std::max<std::size_t>(bufferSize, 64)),
      buffer_(own_.get()),
      capacity_(ownCapacity_) {}

TextSink::TextSink(ByteSink& out, TextEncoding encoding, LineEnd lineEnd, std::size_t bufferSize)
    : TextSink(out, encoding, bufferSize) {
    lineEnd_ = lineEnd;
}

std::string TextSink::encoded(std::string_view utf8) {
    for (const auto& [text, bytes] : cache_)
        if (text == utf8) return bytes;
    Result<std::string> r = encodeText(utf8, encoding_);
    if (!r) {
        fail(r.error());
        return {};
    }
    if (cache_.size() < kCacheLimit) cache_.emplace_back(std::string(utf8), *r);
    return std::move(*r);
}

void TextSink::nonAsciiPiece(std::string_view utf8) {
    for (const auto& [text, bytes] : cache_)
        if (text == utf8) return raw(bytes);
    const std::string bytes = encoded(utf8);
    raw(bytes);
}

void TextSink::rawSlow(const char* data, std::size_t size) {
    if (size <= ownCapacity_) {
        drain(size);
        std::memcpy(buffer_, data, size);
        used_ = size;
        return;
    }
    pass();
    useOwnBuffer();
    if (ok() && !out_.write(data, size)) fail({ErrorCode::WriteFailed, "the output could not be written"});
}

void TextSink::pass() {
    if (used_ > 0 && ok() && !(lent_ ? lender_->keep(used_) : out_.write(buffer_, used_)))
        fail({ErrorCode::WriteFailed, "the output could not be written"});
    used_ = 0;
}

void TextSink::drain(std::size_t need) {
    // Loans smaller than this would be handed back after a few pieces.
    constexpr std::size_t kLeastLoan = 4096;
    pass();
    const std::span<char> loan =
        lender_ && ok() ? lender_->lend(std::max(need, kLeastLoan)) : std::span<char>{};
    if (loan.size() >= need) {
        buffer_ = loan.data();
        capacity_ = loan.size();
        lent_ = true;
    } else {
        useOwnBuffer();
    }
}

void TextSink::fail(Error e) {
    // The first failure is the one worth reporting; later ones follow from it.
    if (ok()) status_ = std::move(e);
}

Status TextSink::flush() {
    pass();
    useOwnBuffer();  // the loan ends here: the ByteSink may be written to by others now
    return status_;
}

}  // namespace pixolune::exporting
