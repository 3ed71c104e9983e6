// A sink that takes `limit` bytes and then fails, as a full disk or a closed pipe would.
#pragma once

#include <cstddef>
#include <string>

#include "io/byte_sink.h"

namespace pixolune::testing {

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

}  // namespace pixolune::testing
