/*
 * Maps the platform's socket errors to the numbers and texts the control reports, and derives the
 * status code for a number. DescribeSocketError scans a fixed table by error kind; a kind not in
 * the table becomes ConnectionAborted with the platform's own text. SocketFailure carries a number
 * and its text up to the control, which turns it into a run-time error.
 */
#include "socket_errors.h"

#include <array>

namespace quorvel::net {
namespace {

struct ErrorRow {
    QAbstractSocket::SocketError qt;
    int32_t number;
    const char* text;
};

constexpr std::array kErrorRows{
    ErrorRow{QAbstractSocket::ConnectionRefusedError, sockerr::ConnectionRefused, "Connection is forcefully rejected"},
    ErrorRow{QAbstractSocket::RemoteHostClosedError, sockerr::ConnectionAborted, "Connection is aborted due to timeout or other failure"},
    ErrorRow{QAbstractSocket::HostNotFoundError, sockerr::HostNotFound, "Authoritative answer: Host not found"},
    ErrorRow{QAbstractSocket::SocketAccessError, sockerr::PermissionDenied, "Permission denied"},
    ErrorRow{QAbstractSocket::SocketResourceError, sockerr::NoBufferSpace, "No buffer space is available"},
    ErrorRow{QAbstractSocket::SocketTimeoutError, sockerr::TimedOut, "Connection timed out"},
    ErrorRow{QAbstractSocket::NetworkError, sockerr::NetworkDown, "Network is down"},
    ErrorRow{QAbstractSocket::AddressInUseError, sockerr::AddressInUse, "Address in use"},
    ErrorRow{QAbstractSocket::SocketAddressNotAvailableError, sockerr::AddressNotAvailable, "Address not available from the local machine"},
};

}  // namespace

SocketFailure::SocketFailure(int32_t number, const QString& description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description)
{
}

// This is a linear search over nine rows. For an unknown kind with empty detail, the text is
// "Socket error".
SocketErrorText DescribeSocketError(QAbstractSocket::SocketError error, const QString& detail)
{
    for (const ErrorRow& row : kErrorRows) {
        if (row.qt == error)
            return {row.number, QString::fromLatin1(row.text)};
    }
    return {sockerr::ConnectionAborted, detail.isEmpty() ? QStringLiteral("Socket error") : detail};
}

// Keeps the low 16 bits of the number under the fixed high half 0x800A. For example, 10061
// (0x274D) gives 0x800A274D, which is negative as an int32.
int32_t ScodeOf(int32_t number)
{
    return static_cast<int32_t>(0x800A0000u | (static_cast<uint32_t>(number) & 0xFFFFu));
}

}  // namespace quorvel::net
