// Boost 1.74's Asio uses std::exchange without including <utility> itself under C++20.
#include <utility>

#include "http_server.h"

#include <pthread.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <deque>
#include <list>

#include <unistd.h>

#include "http_tls.h"
#include "ups_api.h"

namespace kestrin::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Declared ahead so that Impl's stream lists can hold weak pointers to Session before its
// definition.
class Session;

}  // namespace

// The state the connections' thread works on: the listener, two timers and the open streams of
// each hub. connections points at HttpServer's counter, so ConnectionCount can read it from any
// thread.
struct HttpServer::Impl {
    HttpServerOptions options;
    std::shared_ptr<const RouteTable> routes;
    std::vector<std::shared_ptr<StreamHub>> hubs;
    Log log;
    // Set in the constructor to HttpServer::connections_; each Session adds one when it is built
    // and takes one away when it is destroyed.
    std::atomic<int>* connections = nullptr;

    // A concurrency hint of 1, matching the single thread that runs this context.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    asio::steady_timer keepAlive{io};
    std::thread thread;
    // The open streams by hub; the connections' thread only.
    std::vector<std::list<std::weak_ptr<Session>>> streams;

    void Accept();
    void HandToTls(tcp::socket socket);
    void KeepAliveTick();
    void SendToStreams(std::size_t hub, const std::string& text);
};

namespace {

bool IsLoopback(const tcp::endpoint& peer)
{
    const auto address = peer.address();
    if (address.is_v4())
        return address.to_v4().is_loopback();
    const auto v6 = address.to_v6();
    return v6.is_loopback() || (v6.is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback());
}

// Serves one connection: AwaitRequest, ReadHeader and OnHeader read and check a request, Dispatch
// hands it to the route table, and Answer writes the reply and loops back when the connection is
// kept alive. A stream response instead goes through BeginStream, and Send then feeds it. Every
// pending handler holds a shared_ptr to the session, so the session lives until its last operation
// finishes.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server)
    {
        beast::error_code ec;
        // remote_endpoint fails if the peer has already gone; then loopback_ stays false and
        // peerAddress_ stays empty.
        const auto peer = stream_.socket().remote_endpoint(ec);
        loopback_ = !ec && IsLoopback(peer);
        if (!ec)
            peerAddress_ = peer.address().to_string();
        server_.connections->fetch_add(1, std::memory_order_relaxed);
    }
    // An HTTPS connection: the socket carries its plain bytes from the TLS front, and the peer is
    // the one the listener accepted.
    Session(tcp::socket socket, HttpServer::Impl& server, std::string peerAddress, bool loopback)
        : stream_(std::move(socket)), server_(server), loopback_(loopback), peerAddress_(std::move(peerAddress)),
          tls_(true)
    {
        server_.connections->fetch_add(1, std::memory_order_relaxed);
    }
    ~Session() { server_.connections->fetch_sub(1, std::memory_order_relaxed); }

    void Start() { AwaitRequest(); }

    // A stream's text; a reader that falls too far behind is dropped rather than buffered for.
    void Send(std::string text)
    {
        if (closed_ || text.empty())
            return;
        // backlog_ counts the bytes that are queued or being written, and WriteNext subtracts what
        // went out. With the 256 KiB default, a reader still owing 250 KiB that is sent 10 KiB
        // more is closed.
        backlog_ += text.size();
        if (backlog_ > server_.options.limits.streamBacklog) {
            Close();
            return;
        }
        out_.push_back(std::move(text));
        // Only one write is in flight at a time; when it finishes, it picks up whatever has been
        // queued since.
        if (!writing_)
            WriteNext();
    }

private:
    const HttpLimits& Limits() const { return server_.options.limits; }

    // Between requests the wait is the idle time; from a request's first byte, its own time.
    void AwaitRequest()
    {
        // Bytes left over from a pipelined request start the next one at once, without waiting out
        // the idle time.
        if (buffer_.size() > 0) {
            ReadHeader();
            return;
        }
        stream_.expires_after(Limits().idleTime);
        // Reads only to learn that a request has begun; from there the header read runs under
        // requestTime.
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            // Any error here, the idle timeout included, closes the connection without an answer.
            if (ec)
                return self->Close();
            self->buffer_.commit(n);
            self->ReadHeader();
        });
    }

    void ReadHeader()
    {
        // A fresh parser for each request, because a Beast parser handles a single message.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(Limits().headerBytes));
        parser_->body_limit(Limits().bodyBytes);
        // This deadline covers the header and the body alike, since the body read sets none of its
        // own; Answer sets a new one for the write.
        stream_.expires_after(Limits().requestTime);
        bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnHeader(ec);
        });
    }

    // The parser takes the request line, then each whole field, as it goes: a request line that
    // never ended within the limit, or a target over its own limit, was the undoing (414, not 431).
    bool TargetTooLong() const
    {
        // An empty target means the request line never finished before the limit. With the
        // defaults, a 5 KiB target hitting the 8 KiB limit gives 414, while a 100-byte target
        // followed by 9 KiB of fields gives 431.
        const auto target = parser_->get().target();
        return target.empty() || target.size() > Limits().targetBytes;
    }

    void OnHeader(beast::error_code ec)
    {
        if (ec == bhttp::error::body_limit)
            return Refuse(413, "the request body is too large");
        if (ec == bhttp::error::header_limit)
            return TargetTooLong() ? Refuse(414, "the request target is too long")
                                   : Refuse(431, "the request's headers are too large");
        // Timeouts, a peer that left and aborted operations leave no one to answer, so the
        // connection is just closed.
        if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return Close();
        if (ec)
            return Refuse(400, "the request is not valid HTTP/1.1");
        const auto& header = parser_->get();
        // A target can fit within headerBytes and still be over targetBytes, so it is checked
        // again once the whole header is in.
        if (header.target().size() > Limits().targetBytes)
            return Refuse(414, "the request target is too long");
        // The declared Content-Length is checked before any of the body is read.
        if (const auto length = parser_->content_length(); length && *length > Limits().bodyBytes)
            return Refuse(413, "the request body is too large");
        if (parser_->is_done())
            return Dispatch();
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == bhttp::error::body_limit)
                return self->Refuse(413, "the request body is too large");
            if (ec)
                return self->Close();
            self->Dispatch();
        });
    }

    void Dispatch()
    {
        // The deadline is lifted while the handler runs, because a route may answer later from
        // another thread.
        stream_.expires_never();
        auto& message = parser_->get();
        HttpRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        // Header names are lowercased so that lookups compare a single case.
        for (const auto& field : message) {
            std::string name(field.name_string());
            for (char& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            request.headers.emplace_back(std::move(name), std::string(field.value()));
        }
        request.body = std::move(message.body());
        request.loopbackPeer = loopback_;
        request.tls = tls_;
        request.peerAddress = peerAddress_;
        keepAlive_ = message.keep_alive();
        head_ = message.method() == bhttp::verb::head;
        // The answer holds the connection until it is sent; it may come from a worker thread,
        // and the connection is touched on its own.
        asio::io_context& io = server_.io;
        // Respond may run on any thread, so it only posts; Answer then runs on the connections'
        // thread. The captured self keeps the session alive until the answer arrives.
        server_.routes->Dispatch(request, [self = shared_from_this(), &io](HttpResponse response) {
            asio::post(io, [self, response = std::move(response)]() mutable { self->Answer(std::move(response)); });
        });
    }

    void Refuse(int status, const char* why)
    {
        // Refuse closes the connection after answering, so that the unread rest of the request is
        // never parsed as the next request.
        keepAlive_ = false;  // what is left of the request is unread
        head_ = false;
        Answer(ErrorResponse(status, why));
    }

    void Answer(HttpResponse response)
    {
        // answered_ blocks a second answer while a write is in flight, and closed_ drops an answer
        // that arrives after the connection has gone.
        if (closed_ || answered_)
            return;
        if (response.stream)
            return BeginStream(std::move(response));
        // Held by a shared_ptr that the write handler captures, so the message outlives the
        // asynchronous write.
        auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
        message->version(11);
        message->result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers)
            message->insert(name, value);
        message->body() = std::move(response.body);
        message->keep_alive(keepAlive_);
        // The length is set from the full body before HEAD clears it: a 120-byte body gives
        // Content-Length: 120 for both GET and HEAD, but HEAD sends no body bytes.
        message->prepare_payload();
        if (head_)
            message->body().clear();  // Content-Length stays the GET's
        answered_ = true;
        stream_.expires_after(Limits().requestTime);
        bhttp::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
            // Cleared so that the next request on this connection can be answered.
            self->answered_ = false;
            if (ec || !self->keepAlive_)
                return self->Close();
            self->AwaitRequest();
        });
    }

    void BeginStream(HttpResponse response)
    {
        // The stream's head is written by hand, with no Content-Length and with Connection: close,
        // so the body runs until the connection ends.
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\nX-Accel-Buffering: no\r\n\r\n";
        answered_ = true;
        // A stream has no overall deadline; WriteNext sets one for each write instead.
        stream_.expires_never();
        hub_ = response.stream->Hub();
        // The session registers under its hub's index in server_.hubs so that SendToStreams(i)
        // reaches it; a hub not in that list gets no later texts.
        for (std::size_t i = 0; i < server_.hubs.size(); ++i)
            if (server_.hubs[i] == hub_)
                server_.streams[i].push_back(weak_from_this());
        // The head and the stream's first text go out as a single Send, so they also count against
        // the backlog limit.
        Send(std::move(head) + response.stream->TakeFirst());
        // Nothing more is read; a read that ends tells the reader has gone.
        ReadUntilGone();
    }

    void ReadUntilGone()
    {
        // Anything the client sends is thrown away; an error, Close's own abort included, ends the
        // session.
        stream_.async_read_some(buffer_.prepare(512), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->buffer_.clear();
            if (ec)
                return self->Close();
            self->ReadUntilGone();
        });
    }

    // Each write has requestTime to finish, so a reader that takes nothing for that long times out
    // and is closed.
    void WriteNext()
    {
        writing_ = true;
        stream_.expires_after(Limits().requestTime);
        asio::async_write(stream_, asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->writing_ = false;
            if (ec)
                return self->Close();
            self->backlog_ -= n;
            self->out_.pop_front();
            if (!self->out_.empty())
                self->WriteNext();
            else
                self->stream_.expires_never();
        });
    }

    // Runs only once, guarded by closed_, and ignores shutdown errors. The pending operations then
    // fail and release their shared_ptrs, which lets the session be destroyed.
    void Close()
    {
        if (closed_)
            return;
        closed_ = true;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    // The constructor argument caps the buffer at 16 KiB.
    beast::flat_buffer buffer_{16 * 1024};
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool loopback_ = false;
    std::string peerAddress_;
    bool tls_ = false;
    bool keepAlive_ = false;
    bool head_ = false;
    bool answered_ = false;
    bool closed_ = false;
    std::shared_ptr<StreamHub> hub_;
    std::deque<std::string> out_;
    std::size_t backlog_ = 0;
    bool writing_ = false;

    // Lets Impl's SendToStreams read closed_ and call Send.
    friend struct kestrin::http::HttpServer::Impl;
};

}  // namespace

void HttpServer::Impl::Accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // operation_aborted means the acceptor was closed or the loop stopped, so accepting ends
        // there.
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors, most likely: the connections that hold them time out in turn.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code e) {
                if (!e)
                    Accept();
            });
            return;
        }
        // A connection over maxConnections is closed at once with no answer. Connections still in
        // the TLS handshake have no Session yet, so they are not counted here.
        if (connections->load(std::memory_order_relaxed) >= options.limits.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else if (options.tls) {
            HandToTls(std::move(socket));
        } else {
            std::make_shared<Session>(std::move(socket), *this)->Start();
        }
        // Accepting starts again after each connection is handled.
        Accept();
    });
}

// The handshake and the crypto happen on the front's thread; this one takes the connection back
// as plain bytes once it is established.
void HttpServer::Impl::HandToTls(tcp::socket socket)
{
    beast::error_code ec;
    // The peer and the local endpoint are read before release, which hands the descriptor over.
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    const tcp::endpoint local = socket.local_endpoint(ec);
    if (ec)
        return;
    std::string address = peer.address().to_string();
    const bool loopback = IsLoopback(peer);
    const int fd = socket.release(ec);
    if (ec)
        return;
    // This callback runs on the front's thread, so it only posts; everything that touches the
    // connections' state runs in the posted task.
    options.tls->Adopt(fd, [this, address = std::move(address), loopback, protocol = local.protocol()](int plainFd) {
        asio::post(io, [this, plainFd, address, loopback, protocol] {
            // A stream socket of another family: Beast's TCP stream reads and writes it all the same.
            tcp::socket plain(io);
            beast::error_code e;
            plain.assign(protocol, plainFd, e);
            // When assign fails, no socket owns the descriptor, so it is closed by hand.
            if (e) {
                ::close(plainFd);
                return;
            }
            // The limit is checked again here, since the count may have grown during the
            // handshake; returning destroys plain, which closes the descriptor.
            if (connections->load(std::memory_order_relaxed) >= options.limits.maxConnections)
                return;
            std::make_shared<Session>(std::move(plain), *this, address, loopback)->Start();
        });
    });
}

// Sends to each live session on one hub's list and erases the entries whose session has been
// destroyed or closed, so the list shrinks as readers leave.
void HttpServer::Impl::SendToStreams(std::size_t hub, const std::string& text)
{
    auto& list = streams[hub];
    for (auto it = list.begin(); it != list.end();) {
        if (const auto s = it->lock(); s && !s->closed_) {
            s->Send(text);
            ++it;
        } else {
            it = list.erase(it);
        }
    }
}

// Every keepAliveComment (15 s by default), each stream gets StreamHub::KeepAlive's text; an error
// from cancel or stop ends the cycle.
void HttpServer::Impl::KeepAliveTick()
{
    keepAlive.expires_after(options.limits.keepAliveComment);
    keepAlive.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        for (std::size_t i = 0; i < streams.size(); ++i)
            SendToStreams(i, StreamHub::KeepAlive());
        KeepAliveTick();
    });
}

HttpServer::HttpServer(HttpServerOptions options, std::shared_ptr<const RouteTable> routes,
                       std::vector<std::shared_ptr<StreamHub>> hubs, Log log)
    : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    impl_->routes = std::move(routes);
    impl_->hubs = std::move(hubs);
    // The stream lists are sized to match the hubs, so that both are indexed alike.
    impl_->streams.resize(impl_->hubs.size());
    impl_->log = std::move(log);
    impl_->connections = &connections_;
}

HttpServer::~HttpServer()
{
    if (impl_->thread.joinable()) {
        // The loop is stopped before joining, so run() returns even while connections are still
        // pending.
        impl_->io.stop();
        impl_->thread.join();
    }
    // After the loop, which hands it connections; what it hands back now is never run.
    impl_->options.tls.reset();
}

// error must not be null. The steps run in order, and the first failure skips the rest and is
// reported.
bool HttpServer::Start(std::string* error)
{
    beast::error_code ec;
    const auto address = asio::ip::make_address(impl_->options.address, ec);
    if (ec) {
        *error = "--http-listen: \"" + impl_->options.address + "\" is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, impl_->options.port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot listen for HTTP on " + impl_->options.address + " port " +
                 std::to_string(impl_->options.port) + ": " + ec.message();
        return false;
    }
    // The port is read back from the socket, so asking for port 0 yields the port the system
    // chose.
    port_ = acceptor.local_endpoint().port();
    // Accept and KeepAliveTick queue work before run() starts; with nothing queued, run() would
    // return at once.
    impl_->Accept();
    impl_->KeepAliveTick();
    impl_->thread = std::thread([this] { impl_->io.run(); });
    // Named, so a benchmark or an operator's top can tell the HTTP face's time from the poll's.
    pthread_setname_np(impl_->thread.native_handle(), "kestrin-http");
    return true;
}

void HttpServer::Post(std::function<void()> task)
{
    asio::post(impl_->io, std::move(task));
}

void HttpServer::Publish()
{
    // On the connections' thread, each hub's Next is called once per Publish, and empty text means
    // that hub has nothing to send.
    asio::post(impl_->io, [impl = impl_.get()] {
        for (std::size_t i = 0; i < impl->hubs.size(); ++i) {
            const std::string text = impl->hubs[i]->Next();
            if (!text.empty())
                impl->SendToStreams(i, text);
        }
    });
}

}  // namespace kestrin::http
