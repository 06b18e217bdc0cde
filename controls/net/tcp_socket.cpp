/*
 * Runs one TCP endpoint on Qt: it listens for, accepts or dials one connection at a time, and
 * buffers what arrives until GetData takes it. Results go out through the ConnectionRequest,
 * DataArrival and Error signals. state_ holds the numbered SocketState and decides which member
 * may run: Listen and Connect need Closed, SendData needs Connected, and Close returns to Closed
 * from anywhere. Incoming peers wait in pending_ under increasing request ids until Accept takes
 * one, which stops listening and drops the rest. Accepted and dialled sockets both go through
 * Attach, so reading, peer close and errors follow one path.
 */
#include "tcp_socket.h"

#include "socket_errors.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <limits>
#include <utility>

namespace quorvel::net {
namespace {

// A dual-stack listener sees IPv4 peers as mapped IPv6 addresses; hosts compare dotted quads.
QString PeerText(const QTcpSocket* socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// Event counts are 32-bit, so a buffer larger than 2147483647 bytes reports that maximum.
int32_t ClampToInt32(qsizetype n)
{
    return static_cast<int32_t>(std::min<qsizetype>(n, std::numeric_limits<int32_t>::max()));
}

// This is the default display: a warning in Qt's message log, shown when no Error handler sets
// CancelDisplay.
void ShowOnMessageLog(const SocketErrorEvent& event)
{
    qWarning("%s: error %d: %s", qPrintable(event.source), int(event.number), qPrintable(event.description));
}

}  // namespace

TcpSocket::TcpSocket(QObject* parent) : QObject(parent), display_(ShowOnMessageLog)
{
}

TcpSocket::~TcpSocket()
{
    // Children die after this destructor; none of their last signals may reach a half-gone socket.
    if (server_)
        server_->disconnect(this);
    if (connection_)
        connection_->disconnect(this);
    for (auto& [id, socket] : pending_)
        socket->disconnect(this);
}

// An empty function turns the display off, because RaiseError checks display_ before calling it.
void TcpSocket::SetErrorDisplay(std::function<void(const SocketErrorEvent&)> display)
{
    display_ = std::move(display);
}

void TcpSocket::SetLocalPort(int32_t port)
{
    // The range is checked before the state, so an out-of-range port fails with 380 even on an
    // open socket.
    if (port < 0 || port > 65535)
        throw SocketFailure(sockerr::InvalidPropertyValue,
                            QStringLiteral("Invalid property value: LocalPort %1 is outside 0 to 65535").arg(port));
    if (state_ != SocketState::Closed) {
        // Putting back the value it already reads changes nothing, so it is no misuse.
        if (port == LocalPort())
            return;
        RequireClosed("setting LocalPort");
    }
    // Port 0 is accepted; Listen then binds any free port, and boundPort_ records which one.
    localPort_ = port;
}

void TcpSocket::RequireClosed(const char* member) const
{
    if (state_ != SocketState::Closed)
        throw SocketFailure(sockerr::InvalidOperation,
                            QStringLiteral("Invalid operation at current state: %1 needs a closed socket (state %2); call Close first")
                                .arg(QLatin1String(member))
                                .arg(int(state_)));
}

void TcpSocket::Listen()
{
    RequireClosed("Listen");
    // The server is made once and reused by every later Listen, so its signals are connected only
    // once.
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &TcpSocket::OnNewConnection);
        // Accept failures happen with no host call on the stack, so they go out through the Error
        // event instead of a throw.
        connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            const SocketErrorText text = DescribeSocketError(error, server_->errorString());
            RaiseError(text.number, text.description);
        });
    }
    // Listens on every local address. On failure the port is appended to the text, as in "Address
    // in use (port 80)", the failure is thrown, and state stays Closed.
    if (!server_->listen(QHostAddress::Any, static_cast<quint16>(localPort_))) {
        const SocketErrorText text = DescribeSocketError(server_->serverError(), server_->errorString());
        throw SocketFailure(text.number, QStringLiteral("%1 (port %2)").arg(text.description).arg(localPort_));
    }
    // boundPort_ keeps the port actually taken, which differs from localPort_ when that is 0.
    boundPort_ = server_->serverPort();
    state_ = SocketState::Listening;
}

void TcpSocket::OnNewConnection()
{
    // Loops because one newConnection may stand for several queued peers. server_ and isListening
    // are checked again on each pass, since the previous handler may have accepted or closed.
    while (server_ && server_->isListening() && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        socket->setParent(this);
        // Ids rise by one per request and are not reused by this socket.
        const int32_t id = nextRequestID_++;
        pending_[id] = socket;
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnPendingGone(id); });
        // RemoteHostIP shows the latest requester, even while an earlier request is still pending.
        remoteHostIP_ = PeerText(socket);
        remotePort_ = socket->peerPort();
        state_ = SocketState::ConnectionPending;

        // While the event runs, Close spares this request, so a handler may Close and then Accept
        // it; closing without accepting is cleaned up just below.
        announcing_ = id;
        emit ConnectionRequest(id);
        announcing_ = 0;

        // A handler that closed the socket without accepting left nothing that could accept later.
        if (state_ == SocketState::Closed)
            DropPending();
    }
}

// Runs when a waiting peer hangs up before Accept. The socket is freed later rather than inside
// its own disconnected signal, and with no requests left a ConnectionPending socket returns to
// Listening.
void TcpSocket::OnPendingGone(int32_t requestID)
{
    const auto it = pending_.find(requestID);
    if (it == pending_.end())
        return;
    it->second->disconnect(this);
    it->second->deleteLater();
    pending_.erase(it);
    if (pending_.empty() && state_ == SocketState::ConnectionPending)
        state_ = SocketState::Listening;
}

void TcpSocket::Accept(int32_t requestID)
{
    const auto it = pending_.find(requestID);
    if (it == pending_.end())
        throw SocketFailure(sockerr::InvalidProcedureCall,
                            QStringLiteral("Invalid procedure call or argument: no connection request %1 is pending").arg(requestID));
    // Closed is accepted too, so a request announced before a Close can still be taken.
    if (state_ != SocketState::Listening && state_ != SocketState::ConnectionPending && state_ != SocketState::Closed)
        throw SocketFailure(sockerr::InvalidOperation,
                            QStringLiteral("Invalid operation at current state: Accept needs a listening or closed socket (state %1)")
                                .arg(int(state_)));
    QTcpSocket* socket = it->second;
    // Cutting the request's signals first stops its disconnected from reaching OnPendingGone once
    // it becomes the connection.
    socket->disconnect(this);
    pending_.erase(it);
    // Accepting ends listening and discards every other pending request, since one TcpSocket holds
    // one connection.
    StopListening();
    DropPending();
    received_.clear();

    Attach(socket);
    state_ = SocketState::Connected;
    // Whatever the peer sent or did before the accept is reported after the caller's member
    // returns, as it would have been had it come a moment later.
    if (socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, [this, socket] { if (connection_ == socket) OnPeerClosed(); }, Qt::QueuedConnection);
    else if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this, socket] { if (connection_ == socket) DrainIncoming(); }, Qt::QueuedConnection);
}

// Checks run in the order state, port, host, so a busy socket reports InvalidOperation before a
// bad port.
void TcpSocket::Connect(int32_t remotePort)
{
    RequireClosed("Connect");
    if (remotePort < 1 || remotePort > 65535)
        throw SocketFailure(sockerr::InvalidProcedureCall,
                            QStringLiteral("Invalid procedure call or argument: remote port %1 is outside 1 to 65535").arg(remotePort));
    // The host is trimmed both for this check and for connectToHost, so " localhost " dials
    // "localhost".
    if (remoteHost_.trimmed().isEmpty())
        throw SocketFailure(sockerr::InvalidProcedureCall,
                            QStringLiteral("Invalid procedure call or argument: set RemoteHost to the remote computer's name or address before Connect"));

    auto* socket = new QTcpSocket(this);
    Attach(socket);
    // Maps Qt's lookup and connecting phases onto ResolvingHost and Connecting. It never leaves
    // Error, so a reported failure stays visible in State.
    connect(socket, &QTcpSocket::stateChanged, this, [this, socket](QAbstractSocket::SocketState s) {
        if (connection_ != socket || state_ == SocketState::Error)
            return;
        if (s == QAbstractSocket::HostLookupState)
            state_ = SocketState::ResolvingHost;
        else if (s == QAbstractSocket::ConnectingState)
            state_ = SocketState::Connecting;
    });
    connect(socket, &QTcpSocket::hostFound, this, [this, socket] {
        if (connection_ == socket && state_ == SocketState::ResolvingHost)
            state_ = SocketState::HostResolved;
    });
    // On success, the address actually reached replaces whatever RemoteHostIP showed before.
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (connection_ != socket)
            return;
        remoteHostIP_ = PeerText(socket);
        remotePort_ = socket->peerPort();
        state_ = SocketState::Connected;
    });
    // Data left from an earlier connection is dropped. remotePort_ holds the requested port until
    // connected supplies the peer's.
    received_.clear();
    remotePort_ = remotePort;
    state_ = SocketState::ResolvingHost;
    socket->connectToHost(remoteHost_.trimmed(), static_cast<quint16>(remotePort));
}

// Shared by Accept and Connect: takes ownership, points connection_ at the socket and routes
// reading, peer close and errors to this object.
void TcpSocket::Attach(QTcpSocket* socket)
{
    socket->setParent(this);
    connection_ = socket;
    connect(socket, &QTcpSocket::readyRead, this, &TcpSocket::DrainIncoming);
    connect(socket, &QTcpSocket::disconnected, this, &TcpSocket::OnPeerClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpSocket::OnConnectionError);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        remoteHostIP_ = PeerText(socket);
        remotePort_ = socket->peerPort();
    }
}

// Appends everything readable and reports the total now buffered, not the chunk size. Two 10-byte
// chunks with no GetData between them report 10, then 20.
void TcpSocket::DrainIncoming()
{
    if (!connection_)
        return;
    const QByteArray chunk = connection_->readAll();
    if (chunk.isEmpty())
        return;
    received_ += chunk;
    emit DataArrival(ClampToInt32(received_.size()));
}

void TcpSocket::OnPeerClosed()
{
    QTcpSocket* socket = connection_;
    if (!socket)
        return;
    // The last bytes may come with the close; they are the host's to read.
    DrainIncoming();
    // Only a Connected socket moves to Closing. The recheck covers a DataArrival handler that
    // closed or replaced the connection.
    if (connection_ == socket && state_ == SocketState::Connected)
        state_ = SocketState::Closing;
}

void TcpSocket::OnConnectionError()
{
    if (!connection_)
        return;
    const QAbstractSocket::SocketError error = connection_->error();
    // The peer ending the connection is the normal end, not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    const SocketErrorText text = DescribeSocketError(error, connection_->errorString());
    // Error state stays until Close, because Connect's state lambdas ignore later phase changes
    // once it is set.
    state_ = SocketState::Error;
    RaiseError(text.number, text.description);
}

void TcpSocket::RaiseError(int32_t number, const QString& description)
{
    SocketErrorEvent event;
    // Number is cut to 16 bits, while scode is built from the full number. 40006 arrives as Number
    // -25530 but still gives scode 0x800A9C46.
    event.number = static_cast<int16_t>(number);
    event.description = description;
    event.scode = ScodeOf(number);
    event.source = objectName();
    emit Error(event);
    // Handlers get the event by reference, so lastError_ and the display see any Description or
    // CancelDisplay they set.
    lastError_ = event;
    if (!event.cancelDisplay && display_)
        display_(event);
}

// Hands over the whole buffer and leaves it empty; a second call with nothing new returns an empty
// array.
QByteArray TcpSocket::GetData()
{
    QByteArray data;
    data.swap(received_);
    return data;
}

void TcpSocket::SendData(const QByteArray& data)
{
    if (state_ != SocketState::Connected || !connection_)
        throw SocketFailure(sockerr::BadState,
                            QStringLiteral("Wrong protocol or connection state for the requested transaction or request (state %1)")
                                .arg(int(state_)));
    // write only queues the bytes, so returning without a throw does not mean they reached the
    // peer; a short queue throws ConnectionAborted with Qt's text.
    if (connection_->write(data) != data.size())
        throw SocketFailure(sockerr::ConnectionAborted, connection_->errorString());
}

// Works from any state, including Closed. localPort_ and remoteHost_ keep their values for the
// next Listen or Connect.
void TcpSocket::Close()
{
    StopListening();
    // The request currently being announced is spared; OnNewConnection decides its fate once the
    // event returns.
    DropPending(announcing_);
    ReleaseConnection();
    received_.clear();
    remoteHostIP_.clear();
    remotePort_ = 0;
    boundPort_ = 0;
    state_ = SocketState::Closed;
}

void TcpSocket::StopListening()
{
    if (!server_)
        return;
    // The QTcpServer stays for the next Listen; queued peers that were never announced are freed.
    server_->close();
    while (QTcpSocket* socket = server_->nextPendingConnection())
        socket->deleteLater();
}

void TcpSocket::DropPending(int32_t keep)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->first == keep) {
            ++it;
            continue;
        }
        // Each dropped peer is aborted, not closed gracefully, and its object is freed later.
        it->second->disconnect(this);
        it->second->abort();
        it->second->deleteLater();
        it = pending_.erase(it);
    }
}

void TcpSocket::ReleaseConnection()
{
    // Clearing connection_ first makes DrainIncoming, OnPeerClosed and Accept's queued lambdas do
    // nothing for this socket.
    QTcpSocket* socket = std::exchange(connection_, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    // A graceful close, so bytes handed to SendData just before Close still reach the peer.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // Already gone, or still connecting (which disconnectFromHost aborts without a signal).
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

}  // namespace quorvel::net
