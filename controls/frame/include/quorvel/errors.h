#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace quorvel {

// The run-time error numbers a host sees; the numbering is the platform's own,
// because host code written against the controls tests for these values.
namespace err {
constexpr int32_t InvalidProcedureCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t CannotCreateObject = 429;
constexpr int32_t NotSupported = 438;  // object doesn't support this property or method
constexpr int32_t WrongArgumentCount = 450;
constexpr int32_t ResourceNotFound = 326;
constexpr int32_t SetNotSupportedAtRuntime = 382;
constexpr int32_t SetNotPermitted = 387;
constexpr int32_t GetNotSupported = 394;
constexpr int32_t InvalidPicture = 481;
}  // namespace err

// The platform's standard text for a number, or "Application-defined or object-defined error".
QString DefaultErrorText(int32_t number);

// What crosses the binary boundary in place of an exception.
struct ErrorInfo {
    int32_t number = 0;
    QString description;
};

// Thrown inside the library; the frame turns it into an ErrorInfo before the host sees it.
class RuntimeError : public std::exception {
public:
    explicit RuntimeError(int32_t number);
    RuntimeError(int32_t number, QString description);

    int32_t number() const noexcept { return number_; }
    const QString &description() const noexcept { return description_; }
    const char *what() const noexcept override { return what_.c_str(); }
    ErrorInfo info() const { return {number_, description_}; }

private:
    int32_t number_;
    QString description_;
    std::string what_;
};

}  // namespace quorvel
