#pragma once

#include "socket_state.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class QTcpServer;
class QTcpSocket;

namespace quorvel::net {

// What the Error event carries. Handlers may rewrite `description` and `cancelDisplay`; the
// socket acts on what they leave there.
struct SocketErrorEvent {
    int16_t number = 0;
    QString description;
    int32_t scode = 0;
    QString source;
    QString helpFile;
    int32_t helpContext = 0;
    bool cancelDisplay = false;
};

// One TCP endpoint that is either a listener or a connection, never both at once: a host
// listens, is told of each incoming request by id, and accepts one, which ends the listening.
// Every member runs on the thread that owns the socket; events are raised synchronously and
// handlers may call back into the socket (Close, Accept, GetData) from inside them.
// Members that cannot do their work throw SocketFailure; failures found later, while the
// platform works on its own, are reported through Error.
class TcpSocket : public QObject {
    Q_OBJECT
public:
    explicit TcpSocket(QObject* parent = nullptr);
    ~TcpSocket() override;

    QString RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const QString& host) { remoteHost_ = host; }
    // The peer's address while connected; during ConnectionRequest, the requester's.
    QString RemoteHostIP() const { return remoteHostIP_; }
    int32_t RemotePort() const { return remotePort_; }
    // The port Listen binds; 0 lets the system choose. From Listen until Close it reads the
    // port actually bound, so a host can hand it on; after Close the setting reads back
    // unchanged, so a save never turns "any port" into one fixed port.
    int32_t LocalPort() const { return boundPort_ ? boundPort_ : localPort_; }
    void SetLocalPort(int32_t port);
    SocketState State() const { return state_; }
    int32_t BytesReceived() const { return static_cast<int32_t>(received_.size()); }

    void Listen();
    void Connect(int32_t remotePort);
    void Accept(int32_t requestID);
    QByteArray GetData();
    void SendData(const QByteArray& data);
    void Close();

    // The last Error event as its handlers left it.
    const SocketErrorEvent& LastError() const { return lastError_; }
    // Shows an error that no handler cancelled; by default a warning on the message log, since
    // a library has no business opening a modal box in its host's window.
    void SetErrorDisplay(std::function<void(const SocketErrorEvent&)> display);

signals:
    // Connected directly only: handlers write back through the reference.
    void Error(quorvel::net::SocketErrorEvent& event);
    void DataArrival(qint32 bytesTotal);
    void ConnectionRequest(qint32 requestID);

private:
    void RequireClosed(const char* member) const;
    void OnNewConnection();
    void OnPendingGone(int32_t requestID);
    void Attach(QTcpSocket* socket);
    void DrainIncoming();
    void OnPeerClosed();
    void OnConnectionError();
    void RaiseError(int32_t number, const QString& description);
    void DropPending(int32_t keep = 0);
    void ReleaseConnection();
    void StopListening();

    QString remoteHost_;
    QString remoteHostIP_;
    int32_t remotePort_ = 0;
    int32_t localPort_ = 0;
    int32_t boundPort_ = 0;
    SocketState state_ = SocketState::Closed;
    QTcpServer* server_ = nullptr;
    QTcpSocket* connection_ = nullptr;
    std::map<int32_t, QTcpSocket*> pending_;
    int32_t nextRequestID_ = 1;
    int32_t announcing_ = 0;  // the request whose ConnectionRequest event is running
    QByteArray received_;
    SocketErrorEvent lastError_;
    std::function<void(const SocketErrorEvent&)> display_;
};

}  // namespace quorvel::net
