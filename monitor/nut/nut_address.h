#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/socket.h>

namespace kestrin::nut {

// An IPv4 or IPv6 address to listen on. Plain sockets need nothing more, so the server does
// not pull in a network library for it; callers that already hold a Qt address may pass it as
// it is.
class NutAddress {
 public:
  NutAddress() = default;  // 127.0.0.1
  static std::optional<NutAddress> Parse(std::string_view text);

  template <class QtAddress, class = decltype(std::declval<const QtAddress&>().toString().toStdString())>
  NutAddress(const QtAddress& address) {  // NOLINT: converting on purpose
    if (auto parsed = Parse(address.toString().toStdString())) *this = *parsed;
    else valid_ = false;
  }

  bool Valid() const { return valid_; }
  std::string ToString() const;
  // The socket address for `port`; its length, or 0 for an invalid address.
  socklen_t ToSockaddr(uint16_t port, sockaddr_storage* out) const;

 private:
  bool valid_ = true;
  bool v6_ = false;
  unsigned char bytes_[16] = {127, 0, 0, 1};
};

// A peer as the logs and LIST CLIENT show it: IPv4 clients on an IPv6 socket appear as IPv4.
struct NutPeer {
  std::string text;
  bool loopback = false;
};
NutPeer DescribeNutPeer(const sockaddr_storage& address);

// Parses "[ADDR:]PORT" ("3493", "0.0.0.0:3493", "[::1]:3493"); false with a message otherwise.
bool ParseNutListen(const QString& text, NutAddress* address, quint16* port, QString* error);

}  // namespace kestrin::nut
