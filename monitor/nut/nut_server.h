#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// One UPS of a server that serves several: its name for the clients, the description LIST UPS
// gives, and where its readings come from and its commands go.
struct NutServedUps {
  std::string name;
  std::string description{kNutDefaultDescription};
  UpsAccess* access = nullptr;
};

struct NutServerOptions {
  NutAddress address{};  // 127.0.0.1
  quint16 port = 3493;
  std::string upsName = "ups";  // the one UPS's, for the constructor that takes one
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
  // Several UPSes, listed to clients in this order; names must differ (AttachNutServer checks).
  NutServer(std::vector<NutServedUps> ups, NutServerOptions options, LogSink log = {}, QObject* parent = nullptr);
  ~NutServer() override;

  // Loads the users file and the certificate, then listens. The error names the file or the
  // address and what to do about it.
  bool Start(QString* error);
  quint16 Port() const { return port_; }
  int ClientCount() const;
  // Logged in to any UPS, or to the one at `ups` in the order given.
  int LoginCount() const;
  int LoginCount(std::size_t ups) const;
  bool TlsAvailable() const { return tls_ != nullptr; }
  // Takes every UPS's current state for the clients.
  void Publish();
  // Takes the current state of the UPS at `ups` only: call after every change of it. Each UPS
  // is published on its own, so one that falls silent holds no other's answers back.
  void Publish(std::size_t ups);
  const std::vector<NutServedUps>& Ups() const { return ups_; }
  void Log(const QString& text) const;

 private:

  std::vector<NutServedUps> ups_;
  NutServerOptions options_;
  LogSink log_;
  std::optional<NutUsers> users_;
  std::unique_ptr<NutTlsContext> tls_;
  std::vector<std::unique_ptr<NutSnapshot>> snapshots_;  // by UPS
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
