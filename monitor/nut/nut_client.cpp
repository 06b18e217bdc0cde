#include "nut_client.h"

#include <QSslSocket>

#include "nut_server.h"

namespace kestrin::nut {

namespace {

// How many lines one turn of the event loop serves for a client; the rest wait for the next
// turn, so a client pouring in commands shares the loop with the poll and the other clients.
constexpr int kLinesPerTurn = 16;
// Replies a client does not read pile up here; past this it is dropped.
constexpr qint64 kMaxUnsent = 256 * 1024;

QHostAddress Plain(const QHostAddress& a) {
  bool isV4 = false;
  const quint32 v4 = a.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : a;
}

}  // namespace

NutClient::NutClient(NutServer& server, QSslSocket* socket) : QObject(&server), server_(server), socket_(socket) {
  socket_->setParent(this);
  const QHostAddress peer = Plain(socket_->peerAddress());
  peer_ = peer.toString();
  session_ = std::make_unique<NutSession>(server_.sessionConfig_, server_.ups_, server_.users_ ? &*server_.users_ : nullptr,
                                          server_.shared_, peer_.toStdString(), peer.isLoopback(),
                                          [this](const std::string& text) { server_.Log(QString::fromStdString(text)); });
  // Qt's own buffer stays small too: the socket stops reading from the kernel when it is full.
  socket_->setReadBufferSize(server_.options_.maxLineLength * 4);
  // Replies are small; a modest kernel buffer is plenty for a client that reads, and lets one
  // that does not read meet the unsent limit before it has pinned megabytes of kernel memory.
  socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
  idle_.setSingleShot(true);
  idle_.setInterval(server_.options_.idleTimeout);
  connect(&idle_, &QTimer::timeout, this, [this] { Drop(QStringLiteral("idle")); });
  idle_.start();
  connect(socket_, &QSslSocket::readyRead, this, &NutClient::ReadSome);
  connect(socket_, &QSslSocket::disconnected, this, &QObject::deleteLater);
  connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (!closing_) Drop(QString());
  });
  connect(socket_, &QSslSocket::encrypted, this, [this] {
    handshaking_ = false;
    session_->SetEncrypted();
    ProcessLines();
  });
  connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) { Drop(QStringLiteral("TLS error")); });
}

NutClient::~NutClient() { server_.ClientGone(); }

void NutClient::Drop(const QString& why) {
  if (closing_) return;
  closing_ = true;
  idle_.stop();
  if (!why.isEmpty()) server_.Log(QStringLiteral("closed the connection from %1: %2").arg(peer_, why));
  socket_->abort();
  deleteLater();
}

void NutClient::ReadSome() {
  if (closing_) return;
  // Takes no more than the buffer has room for; the rest waits in the socket, whose own small
  // buffer then stops it reading from the kernel, so a client that pours in bytes is slowed
  // down by TCP rather than by our memory.
  const qint64 room = server_.options_.maxLineLength * 4 - buffer_.size();
  if (room > 0) buffer_.append(socket_->read(room));
  ProcessLines();
}

void NutClient::ProcessLines() {
  int served = 0;
  while (!closing_ && !checking_ && !handshaking_) {
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) {
      if (buffer_.size() > server_.options_.maxLineLength) {
        Send("ERR TOO-LONG\n");
        socket_->flush();
        Drop(QStringLiteral("line longer than %1 bytes").arg(server_.options_.maxLineLength));
        return;
      }
      if (socket_->bytesAvailable() > 0 && buffer_.size() < server_.options_.maxLineLength * 4) {
        buffer_.append(socket_->read(server_.options_.maxLineLength * 4 - buffer_.size()));
        if (buffer_.contains('\n') || buffer_.size() > server_.options_.maxLineLength) continue;
      }
      return;
    }
    if (end > server_.options_.maxLineLength) {
      Send("ERR TOO-LONG\n");
      socket_->flush();
      Drop(QStringLiteral("line longer than %1 bytes").arg(server_.options_.maxLineLength));
      return;
    }
    if (served == kLinesPerTurn) {
      if (!scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
          scheduled_ = false;
          ProcessLines();
        });
      }
      return;
    }
    ++served;
    const std::string line = buffer_.left(end).toStdString();
    NutReply reply = session_->HandleLine(line);
    if (reply.needsCredentialCheck) {
      // The line stays in the buffer and is handled again once the verdict is in.
      checking_ = true;
      server_.CheckCredentials(this);
      return;
    }
    buffer_.remove(0, end + 1);
    idle_.start();
    Send(reply.text);
    if (reply.close) {
      closing_ = true;
      idle_.stop();
      socket_->disconnectFromHost();  // sends what is queued first
      if (socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
      return;
    }
    if (reply.startTls) {
      StartTls();
      return;
    }
  }
}

void NutClient::StartTls() {
  // Whatever the client sent after STARTTLS came in the clear and may have been injected on
  // the way; only what arrives inside TLS counts.
  buffer_.clear();
  socket_->readAll();
  handshaking_ = true;
  socket_->startServerEncryption();
}

void NutClient::CredentialVerdict(bool valid) {
  checking_ = false;
  session_->SetCredentialVerdict(valid);
  ProcessLines();
}

void NutClient::Send(const std::string& text) {
  if (closing_) return;
  socket_->write(text.data(), static_cast<qint64>(text.size()));
  if (socket_->bytesToWrite() > kMaxUnsent) Drop(QStringLiteral("does not read its replies"));
}

}  // namespace kestrin::nut
