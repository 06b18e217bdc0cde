/*
 * Converts listen addresses between text, a 16-byte store and socket addresses, and turns an
 * accepted peer's socket address into printable text with a loopback flag. ParseNutListen splits a
 * "[ADDR:]PORT" flag, hands the host to NutAddress::Parse and range-checks the port. ToSockaddr
 * and ToString both read the same bytes_ and v6_ that Parse fills in.
 */
#include "nut_address.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kestrin::nut {

// Tries IPv4 first, then IPv6, writing straight into bytes_; an IPv4 address uses only the first 4
// bytes. The copy into std::string gives inet_pton the terminating NUL it needs.
std::optional<NutAddress> NutAddress::Parse(std::string_view text) {
  const std::string host(text);
  NutAddress a;
  if (inet_pton(AF_INET, host.c_str(), a.bytes_) == 1) {
    a.v6_ = false;
    return a;
  }
  if (inet_pton(AF_INET6, host.c_str(), a.bytes_) == 1) {
    a.v6_ = true;
    return a;
  }
  return std::nullopt;
}

std::string NutAddress::ToString() const {
  // Without this check, bytes_ would print as whatever address it still holds.
  if (!valid_) return "(invalid address)";
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6_ ? AF_INET6 : AF_INET, bytes_, text, sizeof text);
  return text;
}

socklen_t NutAddress::ToSockaddr(uint16_t port, sockaddr_storage* out) const {
  // The whole storage is zeroed first, so unused fields such as sin6_flowinfo and sin6_scope_id
  // are 0, and so is the result for an invalid address.
  std::memset(out, 0, sizeof *out);
  if (!valid_) return 0;
  if (v6_) {
    auto* s = reinterpret_cast<sockaddr_in6*>(out);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(port);
    std::memcpy(&s->sin6_addr, bytes_, 16);
    return sizeof *s;
  }
  auto* s = reinterpret_cast<sockaddr_in*>(out);
  s->sin_family = AF_INET;
  s->sin_port = htons(port);
  std::memcpy(&s->sin_addr, bytes_, 4);
  return sizeof *s;
}

NutPeer DescribeNutPeer(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& s = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &s.sin_addr, text, sizeof text);
    return {text, (ntohl(s.sin_addr.s_addr) >> 24) == 127};
  }
  if (address.ss_family == AF_INET6) {
    const auto& s = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&s.sin6_addr)) {
      const unsigned char* v4 = s.sin6_addr.s6_addr + 12;
      inet_ntop(AF_INET, v4, text, sizeof text);
      return {text, v4[0] == 127};
    }
    inet_ntop(AF_INET6, &s.sin6_addr, text, sizeof text);
    return {text, IN6_IS_ADDR_LOOPBACK(&s.sin6_addr) != 0};
  }
  return {"(unknown)", false};
}

bool ParseNutListen(const QString& text, NutAddress* address, quint16* port, QString* error) {
  QString host = QStringLiteral("127.0.0.1");
  QString portText = text;
  // The last colon separates the port: "[::1]:3493" gives host "[::1]", stripped to "::1", and
  // port "3493". With no colon, "3493" keeps the host 127.0.0.1.
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon >= 0) {
    host = text.left(colon);
    portText = text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  }
  bool ok = false;
  const uint p = portText.toUInt(&ok);
  const auto a = NutAddress::Parse(host.toStdString());
  // Ports from 0 to 65535 pass, and the outputs are written only on success.
  if (!ok || p > 65535 || !a) {
    *error = QStringLiteral("--nut-listen takes [ADDR:]PORT, for example 3493, 0.0.0.0:3493 or [::1]:3493; got \"%1\"")
                 .arg(text);
    return false;
  }
  *address = *a;
  *port = static_cast<quint16>(p);
  return true;
}

}  // namespace kestrin::nut
