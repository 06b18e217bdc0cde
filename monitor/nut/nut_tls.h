#pragma once
// TLS for STARTTLS, behind a small interface: the library that does it is loaded only when a
// certificate is configured, so a server without one pays nothing for it.
#include <cstddef>
#include <memory>
#include <string>

namespace kestrin::nut {

enum class NutTlsResult { Done, WantRead, WantWrite, Closed, Failed };

// One connection's TLS on its own non-blocking socket.
class NutTlsStream {
 public:
  virtual ~NutTlsStream() = default;
  virtual NutTlsResult Handshake() = 0;
  // Done with *count > 0, or WantRead/WantWrite when nothing could move yet.
  virtual NutTlsResult Read(char* data, std::size_t size, std::size_t* count) = 0;
  virtual NutTlsResult Write(const char* data, std::size_t size, std::size_t* count) = 0;
  // Decrypted bytes held inside the TLS layer, which the socket's readiness no longer shows.
  virtual bool HasBuffered() const = 0;
};

class NutTlsContext {
 public:
  virtual ~NutTlsContext() = default;
  virtual std::unique_ptr<NutTlsStream> NewStream(int fd) = 0;
};

// Loads the TLS module and the certificate and key (PEM). Null with a message naming the file
// or the module otherwise.
std::unique_ptr<NutTlsContext> LoadNutTls(const std::string& certFile, const std::string& keyFile, std::string* error);

}  // namespace kestrin::nut

// The module's one entry point. It returns null and writes a message into `error` on failure.
extern "C" kestrin::nut::NutTlsContext* kestrin_nut_tls_create(const char* certFile, const char* keyFile, char* error,
                                                               std::size_t errorSize);
