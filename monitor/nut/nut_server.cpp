#include "nut_server.h"

#include <QFile>
#include <QRunnable>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdio>

#include <unistd.h>

#include "nut_client.h"

namespace kestrin::nut {

class NutServer::Listener : public QTcpServer {
 public:
  explicit Listener(NutServer& owner) : QTcpServer(&owner), owner_(owner) {}

 protected:
  void incomingConnection(qintptr descriptor) override { owner_.Accept(descriptor); }

 private:
  NutServer& owner_;
};

NutServer::NutServer(UpsAccess& ups, NutServerOptions options, LogSink log, QObject* parent)
    : QObject(parent), ups_(ups), options_(std::move(options)), log_(std::move(log)) {
  sessionConfig_.upsName = options_.upsName;
  checks_.setMaxThreadCount(1);
}

NutServer::~NutServer() {
  // Clients reach back into the server while they go; end them while it is whole.
  const auto children = findChildren<NutClient*>(Qt::FindDirectChildrenOnly);
  for (NutClient* c : children) delete c;
  checks_.waitForDone();
}

void NutServer::Log(const QString& text) const {
  if (log_)
    log_(text);
  else
    std::fprintf(stderr, "kestrin: nut: %s\n", qPrintable(text));
}

bool NutServer::Start(QString* error) {
  if (!options_.usersFile.isEmpty()) {
    users_ = NutUsers::Load(options_.usersFile, error);
    if (!users_) return false;
  }
  if (options_.certFile.isEmpty() != options_.keyFile.isEmpty()) {
    *error = QStringLiteral("--nut-cert and --nut-key go together: STARTTLS needs both the certificate and its key");
    return false;
  }
  if (!options_.certFile.isEmpty()) {
    if (!QSslSocket::supportsSsl()) {
      *error = QStringLiteral("this Qt has no TLS backend, so --nut-cert cannot be used");
      return false;
    }
    QFile cert(options_.certFile);
    if (!cert.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("%1: cannot read the certificate: %2").arg(options_.certFile, cert.errorString());
      return false;
    }
    const auto certs = QSslCertificate::fromData(cert.readAll(), QSsl::Pem);
    if (certs.isEmpty()) {
      *error = QStringLiteral("%1: no PEM certificate in this file").arg(options_.certFile);
      return false;
    }
    certificate_ = certs.first();
    QFile key(options_.keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("%1: cannot read the key: %2").arg(options_.keyFile, key.errorString());
      return false;
    }
    const QByteArray pem = key.readAll();
    for (const auto algorithm : {QSsl::Rsa, QSsl::Ec}) {
      key_ = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
      if (!key_.isNull()) break;
    }
    if (key_.isNull()) {
      *error = QStringLiteral("%1: no unencrypted PEM private key (RSA or EC) in this file").arg(options_.keyFile);
      return false;
    }
    sessionConfig_.tlsAvailable = true;
  }
  listener_ = new Listener(*this);
  listener_->setMaxPendingConnections(options_.maxClients);
  if (!listener_->listen(options_.address, options_.port)) {
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(options_.address.toString())
                 .arg(options_.port)
                 .arg(listener_->errorString());
    delete listener_;
    listener_ = nullptr;
    return false;
  }
  Log(QStringLiteral("serving UPS %1 on %2:%3%4")
          .arg(QString::fromStdString(options_.upsName), options_.address.toString())
          .arg(listener_->serverPort())
          .arg(sessionConfig_.tlsAvailable ? QStringLiteral(" (STARTTLS offered)") : QString()));
  return true;
}

quint16 NutServer::Port() const { return listener_ ? listener_->serverPort() : 0; }

void NutServer::Accept(qintptr descriptor) {
  if (clients_ >= options_.maxClients) {
    // Said once a burst, not once a connection: a flood must not flood the log too.
    if (!saidFull_) {
      Log(QStringLiteral("refusing connections: %1 clients already").arg(clients_));
      saidFull_ = true;
    }
    // Closed before any socket object is made: turning a flood away must stay cheap.
    ::close(static_cast<int>(descriptor));
    return;
  }
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  if (sessionConfig_.tlsAvailable) {
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  }
  ++clients_;
  new NutClient(*this, socket);
}

void NutServer::ClientGone() {
  if (--clients_ < options_.maxClients) saidFull_ = false;
}

void NutServer::CheckCredentials(NutClient* client) {
  const NutUser* user = users_ ? users_->Find(QString::fromStdString(client->Session().UserName())) : nullptr;
  const QString hash = user ? user->passwordHash : QString();
  const QString likeHash = users_ ? users_->AnyHash() : QString();
  // Shared so the worker can wipe the one copy it holds once it is done with it.
  auto password = std::make_shared<QByteArray>(client->Session().Password());
  QPointer<NutClient> target(client);
  checks_.start([this, hash, likeHash, password, target] {
    bool valid = false;
    if (hash.isEmpty())
      BurnNutPasswordCheck(*password, likeHash);
    else
      valid = VerifyNutPassword(*password, hash);
    password->fill('\0');
    QMetaObject::invokeMethod(
        this,
        [target, valid] {
          if (target) target->CredentialVerdict(valid);
        },
        Qt::QueuedConnection);
  });
}

bool ParseNutListen(const QString& text, QHostAddress* address, quint16* port, QString* error) {
  QString host = QStringLiteral("127.0.0.1");
  QString portText = text;
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon >= 0) {
    host = text.left(colon);
    portText = text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  }
  bool ok = false;
  const uint p = portText.toUInt(&ok);
  QHostAddress a;
  if (!ok || p > 65535 || !a.setAddress(host)) {
    *error = QStringLiteral("--nut-listen takes [ADDR:]PORT, for example 3493, 0.0.0.0:3493 or [::1]:3493; got \"%1\"")
                 .arg(text);
    return false;
  }
  *address = a;
  *port = static_cast<quint16>(p);
  return true;
}

}  // namespace kestrin::nut
