#pragma once

#include <stdexcept>
#include <string>

// The base of the exceptions the component layer raises inside event handlers; the
// application's guard shows their message and the message loop goes on.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message)
    { }
    [[nodiscard]] std::string Message() const { return what(); }
};

// A folder or drive that could not be made current, carrying the error code its text is
// chosen by.
class EInOutError : public Exception {
public:
    explicit EInOutError(int errorCode);
    [[nodiscard]] int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};
