// Where bytes go: a file being written atomically, standard output, or a string in a test. Writers and
// the BMP encoder write through this, so the same function gives the same bytes to every destination.
#pragma once

#include <cstddef>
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
