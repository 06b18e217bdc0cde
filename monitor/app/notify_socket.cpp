/*
 * Speaks the sender side of the notify protocol using only the environment and a plain datagram
 * socket. NotifySocketPath and WatchdogUsec read $NOTIFY_SOCKET and the watchdog variables.
 * SendNotify opens a fresh socket for each notice, sends it and closes it, so no socket is kept or
 * shared between calls.
 */
#include "notify_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrin {

namespace {

bool ParseUnsigned(const char* text, uint64_t& value)
{
    // Requires a leading digit, which shuts out what strtoull would otherwise accept: leading
    // blanks, a sign, or "-1" wrapping to a huge value. A null or empty text fails here too.
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    value = parsed;
    return true;
}

}  // namespace

std::string NotifySocketPath()
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    // Refuses a name that starts with neither '/' nor '@', and a one-character name such as "/" or
    // "@".
    if (!name || (name[0] != '/' && name[0] != '@') || name[1] == '\0')
        return {};
    // A name as long as sun_path or longer is refused rather than cut short.
    if (std::strlen(name) >= sizeof(sockaddr_un::sun_path))
        return {};
    return name;
}

uint64_t WatchdogUsec()
{
    uint64_t usec = 0;
    if (!ParseUnsigned(std::getenv("WATCHDOG_USEC"), usec))
        return 0;
    if (const char* pid = std::getenv("WATCHDOG_PID")) {
        uint64_t owner = 0;
        // A $WATCHDOG_PID that is not a plain number also turns the watchdog off, the same as one
        // naming another process.
        if (!ParseUnsigned(pid, owner) || owner != static_cast<uint64_t>(::getpid()))
            return 0;
    }
    return usec;
}

bool SendNotify(const std::string& socketPath, const std::string& state)
{
    if (socketPath.empty() || socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    if (socketPath[0] == '@')
        address.sun_path[0] = '\0';  // the abstract namespace
    // The length counts only the name's bytes and no terminator; for an abstract name every byte
    // after the leading zero belongs to the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE. A send of fewer bytes than the notice
    // counts as a failure.
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

}  // namespace kestrin
