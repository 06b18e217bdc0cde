// HTTPS for the HTTP face on OpenSSL, built as a module of its own and loaded on demand. Each
// connection is handshaken on one thread of this module and then relayed on another: the HTTP
// face's own thread reads and writes plain bytes on a socket pair and never does any crypto.
// Boost 1.74's Asio uses std::exchange without including <utility> itself under C++20.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <memory>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/socket.h>

#include "http_tls.h"

namespace kestrin::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// A TLS connection opens with a handshake record; anything else is most likely plain HTTP sent
// to the HTTPS port, and gets a plain answer that says so instead of a TLS alert it cannot read.
constexpr unsigned char kHandshakeRecord = 0x16;
constexpr std::string_view kPlainRefusal =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
    "Content-Length: 49\r\n\r\nThis port speaks HTTPS only: ask for https://...\n";
constexpr std::size_t kChunk = 8 * 1024;

std::string OpenSslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// An encrypted key would make OpenSSL ask for its pass phrase on the terminal of a daemon.
int RefusePassphrase(char*, int, int, void*) { return 0; }

class Front;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// SIGPIPE is per thread for a write on a closed socket; OpenSSL writes without MSG_NOSIGNAL, and a
// vanished peer must never cost the process.
void HoldBackSigpipe()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// An established connection, on the relay thread: TLS records from the client decrypted onto the
// socket pair, the server's plain bytes encrypted back. OpenSSL works on the descriptor itself,
// non-blocking; Asio only says when it is worth trying again.
class Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(SslPtr ssl, tcp::socket socket, asio::local::stream_protocol::socket plain)
        : ssl_(std::move(ssl)), socket_(std::move(socket)), plain_(std::move(plain))
    {
    }
    void Start()
    {
        ReadTls();
        ReadPlain();
    }

private:
    // The wait a non-blocking call asked for, then `again`; false when the connection failed.
    bool Await(int result, void (Relay::*again)())
    {
        switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), again](const error_code& ec) {
                if (!ec && !self->closed_)
                    ((*self).*again)();
            });
            return true;
        case SSL_ERROR_WANT_WRITE:
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this(), again](const error_code& ec) {
                if (!ec && !self->closed_)
                    ((*self).*again)();
            });
            return true;
        default:
            ERR_clear_error();
            return false;
        }
    }

    void ReadTls()
    {
        const int n = SSL_read(ssl_.get(), fromClient_.data(), static_cast<int>(fromClient_.size()));
        if (n > 0) {
            asio::async_write(plain_, asio::buffer(fromClient_.data(), static_cast<std::size_t>(n)),
                              [self = shared_from_this()](const error_code& ec, std::size_t) {
                                  if (ec)
                                      return self->Close();
                                  if (!self->closed_)
                                      self->ReadTls();
                              });
            return;
        }
        if (!Await(n, &Relay::ReadTls)) {
            // The client is done (or gone): the server sees the end of its requests, answers what
            // it has, then closes its end, which ends the other direction too.
            error_code ignored;
            plain_.shutdown(asio::socket_base::shutdown_send, ignored);
        }
    }

    void ReadPlain()
    {
        plain_.async_read_some(asio::buffer(toClient_), [self = shared_from_this()](const error_code& ec, std::size_t n) {
            if (self->closed_)
                return;
            if (ec)
                return self->Close();
            self->pending_ = n;
            self->written_ = 0;
            self->WriteTls();
        });
    }

    void WriteTls()
    {
        while (written_ < pending_) {
            const int n = SSL_write(ssl_.get(), toClient_.data() + written_, static_cast<int>(pending_ - written_));
            if (n <= 0) {
                if (!Await(n, &Relay::WriteTls))
                    Close();
                return;
            }
            written_ += static_cast<std::size_t>(n);
        }
        ReadPlain();
    }

    void Close()
    {
        if (closed_)
            return;
        closed_ = true;
        // close_notify if it goes at once; nobody waits for the client's.
        SSL_shutdown(ssl_.get());
        ERR_clear_error();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        plain_.close(ignored);
    }

    SslPtr ssl_;
    tcp::socket socket_;
    asio::local::stream_protocol::socket plain_;
    bool closed_ = false;
    std::size_t pending_ = 0;
    std::size_t written_ = 0;
    std::array<char, kChunk> fromClient_{};
    std::array<char, kChunk> toClient_{};
};

// A connection until its handshake is done, on the handshake thread, under a time limit.
class Handshake : public std::enable_shared_from_this<Handshake> {
public:
    Handshake(Front& front, tcp::socket socket, std::function<void(int)> ready);
    ~Handshake();
    void Start();

private:
    void Sniff();
    void RefusePlain();
    void DrainAndClose();
    void Step();
    void Established();
    void Close();

    Front& front_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::function<void(int)> ready_;
    SslPtr ssl_;
    bool closed_ = false;
    std::array<char, 512> drain_{};
};

class Front : public HttpTlsFront {
public:
    Front(SSL_CTX* ctx, const HttpTlsLimits& limits) : ctx_(ctx), limits_(limits)
    {
        handshakeThread_ = std::thread([this] {
            HoldBackSigpipe();
            // Handshakes are bulk work with seconds to finish in; established connections and
            // the server's other threads come first when they want the same processor.
            const auto self = static_cast<id_t>(syscall(SYS_gettid));
            setpriority(PRIO_PROCESS, self, std::min(19, getpriority(PRIO_PROCESS, self) + 10));
            handshakes_.run();
        });
        relayThread_ = std::thread([this] {
            HoldBackSigpipe();
            relays_.run();
        });
        pthread_setname_np(handshakeThread_.native_handle(), "kestrin-tls-hs");
        pthread_setname_np(relayThread_.native_handle(), "kestrin-tls");
    }
    ~Front() override
    {
        handshakeWork_.reset();
        relayWork_.reset();
        handshakes_.stop();
        relays_.stop();
        handshakeThread_.join();
        relayThread_.join();
        SSL_CTX_free(ctx_);
    }

    void Adopt(int fd, std::function<void(int)> ready) override
    {
        asio::post(handshakes_, [this, fd, ready = std::move(ready)]() mutable {
            sockaddr_storage own{};
            socklen_t length = sizeof own;
            getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
            tcp::socket socket(handshakes_);
            error_code ec;
            socket.assign(own.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                return;
            }
            if (handshaking >= limits_.handshakesAtOnce)
                return;  // the socket closes as it goes
            std::make_shared<Handshake>(*this, std::move(socket), std::move(ready))->Start();
        });
    }

    asio::io_context& Handshakes() { return handshakes_; }
    asio::io_context& Relays() { return relays_; }
    SSL_CTX* Context() { return ctx_; }
    const HttpTlsLimits& Limits() const { return limits_; }
    int handshaking = 0;  // the handshake thread only

private:
    SSL_CTX* ctx_;
    HttpTlsLimits limits_;
    // Handshakes apart from the established connections: a storm of new clients costs the
    // ones already talking nothing but a share of the processor.
    asio::io_context handshakes_{1};
    asio::io_context relays_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> handshakeWork_{
        asio::make_work_guard(handshakes_)};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> relayWork_{
        asio::make_work_guard(relays_)};
    std::thread handshakeThread_;
    std::thread relayThread_;
};

Handshake::Handshake(Front& front, tcp::socket socket, std::function<void(int)> ready)
    : front_(front), socket_(std::move(socket)), timer_(front.Handshakes()), ready_(std::move(ready))
{
    ++front_.handshaking;
}

Handshake::~Handshake() { --front_.handshaking; }

void Handshake::Start()
{
    timer_.expires_after(front_.Limits().handshakeTime);
    timer_.async_wait([weak = weak_from_this()](const error_code& ec) {
        if (const auto self = weak.lock(); self && !ec)
            self->Close();
    });
    error_code ignored;
    socket_.non_blocking(true, ignored);
    Sniff();
}

void Handshake::Sniff()
{
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
        if (ec || self->closed_)
            return self->Close();
        unsigned char first = 0;
        error_code e;
        const std::size_t n = self->socket_.receive(asio::buffer(&first, 1), tcp::socket::message_peek, e);
        if (e == asio::error::would_block)
            return self->Sniff();
        if (e || n == 0)
            return self->Close();
        if (first != kHandshakeRecord)
            return self->RefusePlain();
        self->ssl_.reset(SSL_new(self->front_.Context()));
        if (!self->ssl_ || SSL_set_fd(self->ssl_.get(), self->socket_.native_handle()) != 1)
            return self->Close();
        self->Step();
    });
}

void Handshake::RefusePlain()
{
    asio::async_write(socket_, asio::buffer(kPlainRefusal.data(), kPlainRefusal.size()),
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                          if (ec)
                              return self->Close();
                          error_code ignored;
                          self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                          self->DrainAndClose();
                      });
}

// What the client still sends is read away, so that closing sends a FIN behind the answer
// rather than a reset that could overtake it; the handshake's time limit bounds the wait.
void Handshake::DrainAndClose()
{
    socket_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](const error_code& ec, std::size_t) {
        if (ec || self->closed_)
            return self->Close();
        self->DrainAndClose();
    });
}

// One step of the handshake as far as the client's bytes allow, then a wait for more.
void Handshake::Step()
{
    if (closed_)
        return;
    const int result = SSL_accept(ssl_.get());
    if (result == 1)
        return Established();
    const auto wait = [self = shared_from_this()](const error_code& ec) {
        if (!ec)
            self->Step();
    };
    switch (SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_WANT_READ: socket_.async_wait(tcp::socket::wait_read, wait); return;
    case SSL_ERROR_WANT_WRITE: socket_.async_wait(tcp::socket::wait_write, wait); return;
    default: ERR_clear_error(); return Close();
    }
}

// The connection moves to the relay thread, which alone touches it from here on.
void Handshake::Established()
{
    timer_.cancel();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return Close();
    error_code ec;
    const auto protocol = socket_.local_endpoint(ec).protocol();
    const int fd = ec ? -1 : socket_.release(ec);
    if (fd < 0 || ec) {
        ::close(pair[0]);
        ::close(pair[1]);
        return Close();
    }
    closed_ = true;
    asio::io_context& relays = front_.Relays();
    asio::post(relays, [&relays, ssl = std::move(ssl_), fd, protocol, plainFd = pair[0], serverFd = pair[1],
                        ready = std::move(ready_)]() mutable {
        tcp::socket socket(relays);
        asio::local::stream_protocol::socket plain(relays);
        error_code e;
        socket.assign(protocol, fd, e);
        if (e)
            ::close(fd);
        else
            socket.non_blocking(true, e);  // OpenSSL reads and writes the descriptor itself
        // An answer may leave in more than one record (it comes over the pair in pieces): the
        // last must not wait for the client's delayed acknowledgement of the first.
        if (!e)
            socket.set_option(tcp::no_delay(true), e);
        plain.assign(asio::local::stream_protocol(), plainFd, e);
        if (e || !socket.is_open()) {
            if (e)
                ::close(plainFd);
            ::close(serverFd);
            return;
        }
        ready(serverFd);
        std::make_shared<Relay>(std::move(ssl), std::move(socket), std::move(plain))->Start();
    });
}

void Handshake::Close()
{
    if (closed_)
        return;
    closed_ = true;
    timer_.cancel();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

bool Readable(const char* path, const char* what, std::string* error)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        *error = std::string(path) + ": cannot read the " + what + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

HttpTlsFront* Create(const char* certFile, const char* keyFile, const HttpTlsLimits& limits, std::string* error)
{
    if (!Readable(certFile, "certificate", error) || !Readable(keyFile, "key", error))
        return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        *error = "cannot set up TLS: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb(ctx, RefusePassphrase);
    // Idle connections (event streams between events) give their buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                              SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Browsers resume with tickets, which the server keeps no memory for; no session cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    const auto fail = [&](std::string message) -> HttpTlsFront* {
        ERR_clear_error();
        *error = std::move(message);
        SSL_CTX_free(ctx);
        return nullptr;
    };
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1)
        return fail(std::string(certFile) + ": no PEM certificate in this file (" + OpenSslReason() + ")");
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1) {
        // OpenSSL checks the pair as it takes the key: a good key of another certificate fails here.
        if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH)
            return fail(std::string(keyFile) + ": this key does not belong to the certificate in " + certFile);
        return fail(std::string(keyFile) + ": no unencrypted PEM private key (RSA or EC) in this file");
    }
    if (SSL_CTX_check_private_key(ctx) != 1)
        return fail(std::string(keyFile) + ": this key does not belong to the certificate in " + certFile);
    return new Front(ctx, limits);
}

}  // namespace
}  // namespace kestrin::http

extern "C" __attribute__((visibility("default"))) kestrin::http::HttpTlsFront* kestrin_http_tls_create(
    const char* certFile, const char* keyFile, const kestrin::http::HttpTlsLimits* limits, char* error,
    std::size_t errorSize)
{
    std::string message;
    kestrin::http::HttpTlsFront* front = kestrin::http::Create(certFile, keyFile, *limits, &message);
    if (!front && errorSize > 0)
        std::snprintf(error, errorSize, "%s", message.c_str());
    return front;
}
