#pragma once
// What the NUT source needs to know: which UPS on which server, and how to talk to it.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::nutsource {

constexpr uint16_t kNutPort = 3493;

enum class TlsMode { Off, Optional, Required };

struct NutAddress {
    std::string ups;
    std::string host;
    uint16_t port = kNutPort;
    bool portGiven = false;

    // ups@host, with :port when one was given; brackets keep an IPv6 host readable.
    std::string Name() const;
};

// UPS@HOST[:PORT]; HOST may be an IPv6 address in brackets.
std::optional<NutAddress> ParseNutAddress(std::string_view text, std::string* error);
std::optional<TlsMode> ParseTlsMode(std::string_view text);

// The first line of a file that only its owner may read; anything else is refused, naming
// what is wrong, since a password others can read is no secret.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error);

// Whether a password may go out on this connection: inside TLS, to this machine, or in clear
// text only when the operator turned TLS off, knowing it.
bool MaySendPassword(TlsMode mode, bool encrypted, bool loopback);

struct NutSettings {
    NutAddress address;
    std::string user;      // empty: no login
    std::string password;
    TlsMode tls = TlsMode::Optional;
    QString caFile;        // empty: the system's trust store
};

}  // namespace kestrin::nutsource
