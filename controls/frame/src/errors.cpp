/*
 * Maps the runtime's error numbers to default English descriptions and builds RuntimeError
 * exceptions from a number and an optional description. The one-argument constructor takes its
 * text from DefaultErrorText and delegates, so both paths end in the constructor that composes the
 * message.
 */
#include <quorvel/errors.h>

namespace quorvel {

QString DefaultErrorText(int32_t number) {
    switch (number) {
    case err::InvalidProcedureCall: return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow: return QStringLiteral("Overflow");
    case err::OutOfMemory: return QStringLiteral("Out of memory");
    case err::SubscriptOutOfRange: return QStringLiteral("Subscript out of range");
    case err::DivisionByZero: return QStringLiteral("Division by zero");
    case err::TypeMismatch: return QStringLiteral("Type mismatch");
    case err::ResourceNotFound: return QStringLiteral("Resource not found");
    case err::SetNotSupportedAtRuntime: return QStringLiteral("Set not supported at runtime");
    case err::SetNotPermitted: return QStringLiteral("Set not permitted");
    case err::GetNotSupported: return QStringLiteral("Get not supported");
    case err::ObjectRequired: return QStringLiteral("Object required");
    case err::CannotCreateObject: return QStringLiteral("ActiveX component can't create object");
    case err::NotSupported: return QStringLiteral("Object doesn't support this property or method");
    case err::WrongArgumentCount:
        return QStringLiteral("Wrong number of arguments or invalid property assignment");
    case err::InvalidPicture: return QStringLiteral("Invalid picture");
    // Any number without its own case, including numbers an application raises itself, gets this
    // generic text instead of an empty description.
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

RuntimeError::RuntimeError(int32_t number) : RuntimeError(number, DefaultErrorText(number)) {}

RuntimeError::RuntimeError(int32_t number, QString description)
    : number_(number), description_(std::move(description)) {
    // The message is composed once, here, as "run-time error N: Overflow" for an Overflow error
    // numbered N.
    what_ = "run-time error " + std::to_string(number_) + ": " + description_.toStdString();
}

}  // namespace quorvel
