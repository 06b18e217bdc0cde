/*
 * Parses and checks the NUT source's settings. ParseNutAddress splits UPS@HOST[:PORT] and
 * validates each part, and Name prints it back. ParseTlsMode reads the TLS word, MaySendPassword
 * decides whether the login may go out, and ReadPasswordFile accepts a password only from a file
 * private to the running user.
 */
#include "nut_settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::nutsource {

namespace {

bool UpsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
}

// ':' and '%' admit IPv6 addresses, including a zone such as fe80::1%eth0.
bool HostChar(char c)
{
    return UpsNameChar(c) || c == ':' || c == '%';
}

}  // namespace

// Brackets appear only when a port follows, so "ups", "::1" and port 3493 print "ups@[::1]:3493",
// but without a port "ups@::1".
std::string NutAddress::Name() const
{
    const bool v6 = host.find(':') != std::string::npos;
    std::string name = ups + '@' + (v6 && portGiven ? "[" + host + "]" : host);
    if (portGiven)
        name += ':' + std::to_string(port);
    return name;
}

std::optional<NutAddress> ParseNutAddress(std::string_view text, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<NutAddress> {
        if (error)
            *error = "--nut takes UPS@HOST[:PORT] (" + why + "), not '" + std::string(text) + "'";
        return std::nullopt;
    };
    const size_t at = text.find('@');
    if (at == std::string_view::npos)
        return fail("no @");
    NutAddress address;
    address.ups = std::string(text.substr(0, at));
    if (address.ups.empty())
        return fail("no UPS name");
    for (char c : address.ups)
        if (!UpsNameChar(c))
            return fail("a UPS name is letters, digits, '_', '-' and '.'");
    std::string_view rest = text.substr(at + 1);
    std::string_view port;
    // Inside brackets only ":PORT" may follow ']'; "[::1]:" leaves an empty port, which fails to
    // parse below.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return fail("no closing ]");
        address.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail("text after ]");
            port = rest.substr(1);
            address.portGiven = true;
        }
    } else {
        // Exactly one colon splits host and port, as in "ups@box:3493"; with none, the whole rest
        // is the host and the default port stays.
        const size_t colon = rest.find(':');
        // A bare IPv6 address has several colons and no port.
        if (colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
            address.host = std::string(rest.substr(0, colon));
            port = rest.substr(colon + 1);
            address.portGiven = true;
        } else {
            address.host = std::string(rest);
        }
    }
    if (address.host.empty())
        return fail("no host");
    for (char c : address.host)
        if (!HostChar(c))
            return fail("a host is a name or an address");
    if (address.portGiven) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port text must be digits, so "+80", "80x" and an empty port fail, as do 0 and
        // anything above 65535.
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return fail("a port is 1 to 65535");
        address.port = static_cast<uint16_t>(value);
    }
    return address;
}

std::optional<TlsMode> ParseTlsMode(std::string_view text)
{
    if (text == "required")
        return TlsMode::Required;
    if (text == "optional")
        return TlsMode::Optional;
    if (text == "off")
        return TlsMode::Off;
    return std::nullopt;
}

// Optional and Required behave alike here: without TLS or loopback, only Off lets the password
// out.
bool MaySendPassword(TlsMode mode, bool encrypted, bool loopback)
{
    return encrypted || loopback || mode == TlsMode::Off;
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = "password file " + path + ": " + why;
        return std::nullopt;
    };
    // O_NOFOLLOW makes open fail on a symbolic link, and fstat on the open descriptor checks the
    // very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    std::string content;
    const bool statted = ::fstat(fd, &st) == 0;
    // Nothing is read unless every check passes; reading stops at end of file or once 4096 bytes
    // or more are gathered.
    if (statted && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 4096)
            content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The descriptor is closed on every path before any refusal; the first failed check is
    // reported, in the order type, owner, mode.
    if (!statted || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    if (st.st_uid != ::geteuid())
        return fail("not owned by the user running kestrin");
    if ((st.st_mode & 077) != 0)
        return fail("readable or writable by others than its owner (chmod 600 it)");
    // With no line break the whole content is the password; an empty file or a leading newline is
    // refused.
    const size_t end = content.find_first_of("\r\n");
    std::string password = content.substr(0, end);
    if (password.empty())
        return fail("the first line is empty");
    return password;
}

}  // namespace kestrin::nutsource
