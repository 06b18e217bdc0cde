#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "nut_session.h"
#include "nut_users.h"

namespace kestrin::nut {

struct NutServerOptions {
  QHostAddress address = QHostAddress(QHostAddress::LocalHost);
  quint16 port = 3493;
  std::string upsName = "ups";
  QString usersFile{};  // none: every login is refused
  QString certFile{};  // both or neither
  QString keyFile{};
  int maxClients = 64;
  int maxLineLength = 512;
  std::chrono::milliseconds idleTimeout{120'000};
};

class NutClient;

// Serves the UPS to network clients from the monitor's own event loop. Everything a client can
// make it do is bounded (line length, clients, idle time, unsent output), and the slow password
// check runs on a worker thread, so no client can hold up the poll.
class NutServer : public QObject {
  Q_OBJECT
 public:
  using LogSink = std::function<void(const QString&)>;

  NutServer(UpsAccess& ups, NutServerOptions options, LogSink log = {}, QObject* parent = nullptr);
  ~NutServer() override;

  // Loads the users file and the certificate, then listens. The error names the file or the
  // address and what to do about it.
  bool Start(QString* error);
  quint16 Port() const;
  int ClientCount() const { return clients_; }
  bool TlsAvailable() const { return !certificate_.isNull(); }

 private:
  class Listener;
  friend class NutClient;

  void Accept(qintptr descriptor);
  void ClientGone();
  void CheckCredentials(NutClient* client);
  void Log(const QString& text) const;

  UpsAccess& ups_;
  NutServerOptions options_;
  LogSink log_;
  std::optional<NutUsers> users_;
  QSslCertificate certificate_;
  QSslKey key_;
  NutSharedState shared_;
  NutSessionConfig sessionConfig_;
  int clients_ = 0;
  bool saidFull_ = false;
  Listener* listener_ = nullptr;
  // Declared last so that it is destroyed first, waiting for a running check.
  QThreadPool checks_;
};

// Parses "[ADDR:]PORT" ("3493", "0.0.0.0:3493", "[::1]:3493"); false with a message otherwise.
bool ParseNutListen(const QString& text, QHostAddress* address, quint16* port, QString* error);

}  // namespace kestrin::nut
