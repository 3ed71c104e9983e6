// Where bytes go: a file being written atomically, standard output, or a string in a test. Writers and
// the BMP encoder write through this, so the same function gives the same bytes to every destination.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pixolune {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // False once any write has failed; a failed sink stays failed.
    virtual bool write(const char* data, std::size_t size) = 0;
    bool write(std::string_view s) { return write(s.data(), s.size()); }
};

// A sink that gathers bytes in buffers of its own and lends the free part of one, so that a producer (the
// text sink) makes its bytes there instead of copying them in. lend(atLeast) gives room for at least
// `atLeast` bytes (passing its full buffer on first when need be), or nothing when it has none that large;
// keep(n) then adds the first n bytes written there to the output (false once the sink has failed). A loan
// lasts until the next call on the sink: bytes written but not kept are not output.
class LendingSink : public ByteSink {
  public:
    virtual std::span<char> lend(std::size_t atLeast) = 0;
    virtual bool keep(std::size_t n) = 0;
};

class StringSink final : public ByteSink {
  public:
    bool write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    using ByteSink::write;
    std::string bytes;
};

}  // namespace pixolune
