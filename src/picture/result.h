// Errors as values at the edges: engine functions return a Status or a Result<T>; only the GUI and the
// command-line front end turn an error into a message.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pixolune {

enum class ErrorCode {
    UnsupportedName,  // the name does not end in an accepted extension
    Unreadable,       // not a readable picture of a format the caller takes
    TooLarge,         // the decoded picture would exceed the size limit
    OutOfMemory,      // the memory for a picture could not be had
    WriteFailed,      // a file could not be written completely
    ReadFailed,       // a file could not be read back
    Cancelled,        // the user or the caller stopped the work
    InvalidArgument,  // a caller passed something out of range
};

struct Error {
    ErrorCode code;
    std::string detail;  // for the user: what failed and why (path, system message)
    // The file or stream the detail begins with ("NAME: …"), set by `named`; empty when it names none. A
    // caller that names the file itself takes the rest of the detail from after it.
    std::string subject = {};
};

// `e` about the file `name`: the detail begins with it. An empty name leaves `e` as it is.
inline Error named(const std::string& name, Error e) {
    if (name.empty()) return e;
    e.detail = name + ": " + e.detail;
    e.subject = name;
    return e;
}

class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error e) : error_(std::move(e)) {}  // NOLINT: implicit, so `return Error{...};` reads well
    static Status success() { return {}; }
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

  private:
    std::optional<Error> error_;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT
    Result(Error e) : v_(std::move(e)) {}      // NOLINT
    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<Error>(v_); }

  private:
    std::variant<T, Error> v_;
};

}  // namespace pixolune
