#pragma once
// HTTPS in front of the HTTP face. The TLS library lives in a module loaded only when a
// certificate is configured, so a monitor serving plain HTTP maps none of it; the module runs
// the handshakes and the encryption on a thread of its own, and the connections' thread sees
// each HTTPS connection as a plain byte stream once it is established.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kestrin::http {

class HttpTlsFront {
public:
    virtual ~HttpTlsFront() = default;  // stops its thread and closes every connection it holds
    // Takes over an accepted TCP connection (the descriptor is the front's from here on). Once
    // the handshake is done, `ready` gets, on the front's thread, the server's end of a socket
    // pair that carries the connection's plain bytes both ways; it is never called for a
    // connection whose handshake fails or does not finish in time.
    virtual void Adopt(int fd, std::function<void(int plainFd)> ready) = 0;
};

struct HttpTlsLimits {
    std::chrono::milliseconds handshakeTime{10'000};
    int handshakesAtOnce = 4096;  // past this a newcomer is closed at once
};

// Loads the module and the certificate and key (PEM). Null with a message naming the file or
// the module otherwise.
std::unique_ptr<HttpTlsFront> LoadHttpTls(const std::string& certFile, const std::string& keyFile,
                                          const HttpTlsLimits& limits, std::string* error);

}  // namespace kestrin::http

// The module's one entry point. It returns null and writes a message into `error` on failure.
extern "C" kestrin::http::HttpTlsFront* kestrin_http_tls_create(const char* certFile, const char* keyFile,
                                                                const kestrin::http::HttpTlsLimits* limits,
                                                                char* error, std::size_t errorSize);
