#pragma once
// Wiring of the network UPS server into a running monitor, shared by both front ends.
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host_shutdown_hooks.h"
#include "core/monitor_core.h"
#include "core/monitor_driver.h"
#include "core/service_user.h"
#include "core/ups_board.h"
#include "nut_server.h"

namespace kestrin::nut {

// The server's command-line values, as the front end parsed them.
struct NutFlagValues {
  std::string listen{};    // --nut-listen [ADDR:]PORT; empty: no server
  std::string users{};     // --nut-users FILE
  std::string cert{};      // --nut-cert FILE
  std::string key{};       // --nut-key FILE
  std::string upsName{};   // --ups-name NAME; empty: "ups"
  std::string maxClients{};  // --nut-max-clients N; empty: NutServerOptions' own
};

using kestrin::CopyStatusFlags;

// A QObject so that it can hang off the front end's driver and go with it.
class NutAttachment : public QObject {
  Q_OBJECT
 public:
  NutAttachment(UpsBoard& board, NutServerOptions options, NutServer::LogSink log);
  // Several boards, each served as the entry of `served` at the same place (its access is
  // the board itself and may be left null).
  NutAttachment(std::vector<UpsBoard*> boards, std::vector<NutServedUps> served, NutServerOptions options,
                NutServer::LogSink log);
  NutServer& Server() { return server_; }
  // Publishes every new state of each UPS to the server from now on, each on its own.
  void Follow();
  // This host is going down by the monitor's own policy. As a NUT primary does, it sets FSD for
  // every client of the UPS at `ups` (in the order served), so that secondaries shut down first,
  // and calls `then` once none is logged in to that UPS or `bound` has passed, whichever comes
  // first. FSD stays set while the shutdown is under way: a secondary that saw it is already
  // going down, whatever the mains do next.
  void ShutdownSecondaries(std::size_t ups, std::chrono::milliseconds bound, std::function<void()> then);
  void ShutdownSecondaries(std::chrono::milliseconds bound, std::function<void()> then) {
    ShutdownSecondaries(0, bound, std::move(then));
  }
  // The policy's episode ended with this host still up (its command failed, mains are back):
  // FSD is taken back from the UPS at `ups`, or every secondary that powers up again would shut
  // itself down anew. Said in `core`'s event log and on standard error; nothing happens when
  // FSD was not set.
  void WithdrawForcedShutdown(std::size_t ups, MonitorCore& core);
  void WithdrawForcedShutdown(MonitorCore& core) { WithdrawForcedShutdown(0, core); }
  // Registers both with the driver's host shutdown hooks, for the first UPS.
  void HookInto(MonitorDriver& driver);
  // The same for each driver, with the UPS served at its place: a driver's own policy takes
  // down the clients of its own UPS.
  void HookInto(const std::vector<MonitorDriver*>& drivers);

  // How long secondaries get to log out once told of the shutdown: the default HOSTSYNC of
  // NUT's own primaries, which their administrators already count on.
  static constexpr std::chrono::seconds kSecondariesBound{15};

 private:
  // " of UPS NAME" when several are served; one UPS keeps its lines as they were.
  QString Which(std::size_t ups) const;

  std::vector<UpsBoard*> boards_;
  NutServer server_;
  // The boards keep their subscribers for good; they reach the server only while this lives.
  std::shared_ptr<NutServer*> alive_;
};

// Starts the server for the board's UPS, on the core's event loop. Without --nut-listen it returns null and leaves
// `error` empty; a bad flag, users file, certificate or address returns null with the reason.
std::unique_ptr<NutAttachment> AttachNutServer(UpsBoard& board, const NutFlagValues& flags, QString* error,
                                               NutServer::LogSink log = {});

// The same for several UPSes in one process: one listener serves every board given, each under
// its identity's name (UpsBoard::Identity().name), listed in this order, with its own
// snapshot, logins, FSD and commands. A process that runs several cores passes each core's
// board, e.g. {&UpsBoard::Of(*a), &UpsBoard::Of(*b)}; with one board this is the call above
// (--ups-name, when given, names it). Two boards of one name are refused.
std::unique_ptr<NutAttachment> AttachNutServer(const std::vector<UpsBoard*>& boards, const NutFlagValues& flags,
                                               QString* error, NutServer::LogSink log = {});

// What a front end calls once its driver exists: starts the server when the command line asks
// for one and ties it to the driver's life. Without --nut-max-clients it serves as many clients
// as the open-file limit allows, raised first to the most the system grants. False after saying
// why on standard error.
bool AttachNutServerTo(MonitorDriver& driver, const NutFlagValues& flags);

// The same for a process that runs several cores: pass every driver, in the order clients
// should see the UPSes. The server goes with the first driver to go, and each driver's host
// shutdown hooks set and withdraw FSD for its own UPS.
bool AttachNutServerTo(const std::vector<MonitorDriver*>& drivers, const NutFlagValues& flags);

// The server's flags from the front end's parsed command line.
template <class Options>
NutFlagValues NutFlagsFrom(const Options& options) {
  return {options.Value("--nut-listen"), options.Value("--nut-users"), options.Value("--nut-cert"),
          options.Value("--nut-key"), options.Value("--ups-name"), options.Value("--nut-max-clients")};
}

// --hash-password: asks for a user name, the commands it may run and the password (twice, not
// echoed on a terminal), then appends the entry to `usersFile` (created readable by its owner
// only) or, without one, prints it. Run as root, as an administrator does for the service, it
// gives the file to `serviceUser` when that user exists, since the service could not read a
// file of root's; otherwise it says how. Returns the exit code.
int RunHashPassword(const std::string& usersFile, std::FILE* in, std::FILE* out, std::FILE* err,
                    const char* serviceUser = kServiceUser);

}  // namespace kestrin::nut
