#pragma once
// The HTTP face's connections, on a thread of their own: the poll, the refresh and the window
// never wait for an HTTP client, and a slow or hostile client costs its own connection only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_router.h"

namespace kestrin::http {

class HttpTlsFront;
class StreamHub;

struct HttpLimits {
    std::size_t headerBytes = 8 * 1024;  // request line and headers together
    std::size_t targetBytes = 4 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::chrono::milliseconds requestTime{10'000};  // from a request's first byte to its last
    std::chrono::milliseconds idleTime{60'000};     // a kept-alive connection between requests
    std::size_t streamBacklog = 256 * 1024;         // unsent bytes before a stream's reader is dropped
    std::chrono::milliseconds keepAliveComment{15'000};
    int maxConnections = 8192;
};

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port (tests)
    HttpLimits limits;
    // Set: the listener speaks HTTPS only, every connection handshaken and relayed by the front.
    std::unique_ptr<HttpTlsFront> tls;
};

class HttpServer {
public:
    using Log = std::function<void(const std::string&)>;

    HttpServer(HttpServerOptions options, std::shared_ptr<const RouteTable> routes,
               std::vector<std::shared_ptr<StreamHub>> hubs, Log log);
    ~HttpServer();  // stops the thread and closes every connection
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Start(std::string* error);
    uint16_t Port() const { return port_; }
    // Any thread: the streams are sent what changed. Called after every publish of the board.
    void Publish();
    // Any thread: runs `task` on the connections' thread.
    void Post(std::function<void()> task);
    int ConnectionCount() const { return connections_.load(std::memory_order_relaxed); }

    struct Impl;  // the connections' own, in the source file

private:
    // Before the connections, which count themselves out as they go.
    std::atomic<int> connections_{0};
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace kestrin::http
