#pragma once

#include <QAbstractSocket>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace quorvel::net {

// Numbers of the failures the socket raises to a caller or reports through its Error event.
// They follow the usual socket error numbering so hosts written for other TCP components
// can keep their checks.
namespace sockerr {
inline constexpr int32_t InvalidProcedureCall = 5;
inline constexpr int32_t InvalidPropertyValue = 380;
inline constexpr int32_t PermissionDenied = 10013;
inline constexpr int32_t AddressInUse = 10048;
inline constexpr int32_t AddressNotAvailable = 10049;
inline constexpr int32_t NetworkDown = 10050;
inline constexpr int32_t ConnectionAborted = 10053;
inline constexpr int32_t NoBufferSpace = 10055;
inline constexpr int32_t TimedOut = 10060;
inline constexpr int32_t ConnectionRefused = 10061;
inline constexpr int32_t HostNotFound = 11001;
inline constexpr int32_t BadState = 40006;
inline constexpr int32_t InvalidOperation = 40020;
}  // namespace sockerr

// A failure of a socket member, raised to its caller.
class SocketFailure : public std::runtime_error {
public:
    SocketFailure(int32_t number, const QString& description);
    int32_t number() const { return number_; }
    const QString& description() const { return description_; }

private:
    int32_t number_;
    QString description_;
};

struct SocketErrorText {
    int32_t number;
    QString description;
};

// The number and text for a failure reported by the platform's socket layer. `detail` is the
// platform's own text, used only for failures the table does not know.
SocketErrorText DescribeSocketError(QAbstractSocket::SocketError error, const QString& detail);

// The 32-bit status code that goes with a run-time error number (facility "control").
int32_t ScodeOf(int32_t number);

}  // namespace quorvel::net
