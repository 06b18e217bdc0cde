#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Callers that hold a Qt address may pass it for NutServerOptions::address as it is.
#if __has_include(<QHostAddress>)
#include <QHostAddress>
#endif

#include "nut_address.h"
#include "nut_session.h"
#include "nut_snapshot.h"
#include "nut_users.h"

namespace kestrin::nut {

class NutLoop;
class NutTlsContext;

struct NutServerOptions {
  NutAddress address{};  // 127.0.0.1
  quint16 port = 3493;
  std::string upsName = "ups";
  QString usersFile{};  // none: every login is refused
  QString certFile{};  // both or neither
  QString keyFile{};
  // Whoever embeds the server chooses; the program sizes it from its open-file limit
  // (DefaultNutMaxClients).
  int maxClients = 64;
  int maxLineLength = 512;
  std::chrono::milliseconds idleTimeout{120'000};
  // A client that has not logged in and has not finished a line for this long is closed.
  std::chrono::milliseconds anonymousTimeout{10'000};
  // At the limit, how long a newcomer may take to say its first line.
  std::chrono::milliseconds newcomerTimeout{2'000};
};

// Serves the UPS to network clients from a thread of its own, so that no client can hold up
// the poll, the refresh or the window, and they cannot hold up the clients. The monitor's
// state reaches it as snapshots (Publish); instant commands come back to the monitor's thread.
// Everything a client can make it do is bounded: line length, clients, idle time, unsent output.
class NutServer : public QObject {
  Q_OBJECT
 public:
  using LogSink = std::function<void(const QString&)>;

  // `ups` is used on the thread that makes the server, and `log` is called there.
  NutServer(UpsAccess& ups, NutServerOptions options, LogSink log = {}, QObject* parent = nullptr);
  ~NutServer() override;

  // Loads the users file and the certificate, then listens. The error names the file or the
  // address and what to do about it.
  bool Start(QString* error);
  quint16 Port() const { return port_; }
  int ClientCount() const;
  int LoginCount() const;
  bool TlsAvailable() const { return tls_ != nullptr; }
  // Takes the monitor's current state for the clients; call after every change.
  void Publish();
  void Log(const QString& text) const;

 private:

  UpsAccess& ups_;
  NutServerOptions options_;
  LogSink log_;
  std::optional<NutUsers> users_;
  std::unique_ptr<NutTlsContext> tls_;
  NutSnapshot snapshot_;
  quint16 port_ = 0;
  // Declared last so that it stops first, while everything it uses is whole.
  std::unique_ptr<NutLoop> loop_;
};

// The open-file limit raised as far as the system allows: each client is a descriptor.
void RaiseOpenFileLimit();
// As many clients as the open-file limit allows, less a reserve for the serial port, the logs,
// the database and newcomers waiting to speak.
int DefaultNutMaxClients();

}  // namespace kestrin::nut
