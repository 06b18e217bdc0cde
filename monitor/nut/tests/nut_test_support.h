#pragma once
// Helpers for tests that run the monitor, the simulator and real clients in one event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/monitor_driver.h"
#include "nut_attach.h"
#include "nut_users.h"
#include "scenario.h"
#include "simulator_line.h"
#include "sources/serial/serial_port_source.h"

namespace kestrin::nut::testing {

// Keeps the event loop turning (the server lives on it) until `done` or the time-out.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct ProcessResult {
  int exitCode = -1;
  QString out;  // standard output and error together
};

// Runs a client program without blocking the loop that serves it.
inline ProcessResult RunClient(const QString& program, const QStringList& args, int timeoutMs = 15000) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  bool finished = false;
  QObject::connect(&process, &QProcess::finished, [&finished] { finished = true; });
  if (!process.waitForStarted(5000)) return {};
  if (!WaitUntil([&] { return finished; }, timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {-1, QString::fromUtf8(process.readAll()) + "\n(timed out)"};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// A users file in dir, readable by its owner only, holding one user "op" (password "op-pass")
// with these rights. Few hash iterations, so logging in stays quick.
inline QString WriteOpUsers(const QTemporaryDir& dir, const QStringList& allowed) {
  constexpr int kFastIterations = 1000;
  const QString path = dir.filePath("users");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write((FormatNutUserLine("op", HashNutPassword("op-pass", kFastIterations), allowed) + "\n").toUtf8());
  return path;
}

// A UPS's identity with the fields a test of several UPSes tells them apart by.
inline UpsIdentity NamedUps(std::string name, std::string location = {}, std::string mfr = {}) {
  UpsIdentity id;
  id.name = std::move(name);
  id.location = std::move(location);
  id.mfr = std::move(mfr);
  return id;
}

// The monitor polling a simulated UPS on a pseudo-terminal, with the server attached.
class MonitorRig {
 public:
  static constexpr int kPollMs = 200;

  explicit MonitorRig(const std::string& scenarioText = {}) {
    auto parsed = upssim::ParseScenario(scenarioText);
    scenario_ = std::get<upssim::Scenario>(parsed);
    sim_ = std::make_unique<upssim::SimulatorLine>(scenario_);
    QString error;
    ok_ = sim_->OpenPseudoTerminal(error);
    if (!ok_) return;
    driver_ = std::make_unique<MonitorDriver>(std::make_unique<SerialPortSource>(sim_->DevicePath()), kPollMs, kPollMs);
    driver_->Start();
  }

  bool Serve(NutFlagValues flags, QString* error) {
    if (flags.listen.empty()) flags.listen = "127.0.0.1:0";
    nut_ = AttachNutServer(Board(), flags, error, [this](const QString& line) { log.append(line); });
    return nut_ != nullptr;
  }

  bool Ok() const { return ok_; }
  MonitorDriver& Driver() { return *driver_; }
  MonitorCore& Core() { return driver_->Core(); }
  UpsBoard& Board() { return UpsBoard::Of(*driver_); }
  const upssim::UpsSimulator& Sim() const { return sim_->Simulator(); }
  NutServer& Server() { return nut_->Server(); }
  QString Address() const { return QStringLiteral("ups@127.0.0.1:%1").arg(nut_->Server().Port()); }
  bool CommOk() { return quorvel::FromBool16(Core().Status().Status.CommOk); }

  QStringList log;

 private:
  upssim::Scenario scenario_;
  std::unique_ptr<upssim::SimulatorLine> sim_;
  std::unique_ptr<MonitorDriver> driver_;
  std::unique_ptr<NutAttachment> nut_;
  bool ok_ = false;
};

}  // namespace kestrin::nut::testing
