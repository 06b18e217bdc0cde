#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "options.h"

namespace upssim {
class SimulatorLine;
}

namespace kestrin {

class ReadingSource;

constexpr const char* kDefaultPort = "/dev/ttyS0";

class MonitorDriver;
// Runs once a front end's driver exists (the network UPS server hooks in there); false ends
// the run, after the hook has said why on standard error.
using AttachHook = std::function<bool(MonitorDriver&, const Options&)>;
// The same for a process that watches several UPSes: every UPS's driver, in the settings
// file's order, and the process's options (UpsList gives each UPS's own from them).
using RoomAttachHook = std::function<bool(const std::vector<MonitorDriver*>&, const Options&)>;

// Settles how a headless process runs before its QCoreApplication exists: a plain event loop
// and an allocator that keeps its memory between polls. Call FinishHeadlessPreparation once the
// application exists, so that programs the monitor starts are not affected.
void PrepareHeadlessProcess();
void FinishHeadlessPreparation();

// Runs the monitor without a window until quit, SIGINT or SIGTERM; returns the exit code.
// Needs a QCoreApplication.
// With several UPSes (a settings file of [ups NAME] sections), `several` hangs the features off
// all of them; with one, `attach` as always.
int RunHeadless(const Options& options, const AttachHook& attach = {}, const RoomAttachHook& several = {});

// The simulated UPS on a pseudo-terminal for --simulate; null after saying why on stderr.
std::unique_ptr<upssim::SimulatorLine> StartSimulator(const Options& options, int pollMs);

// Where the readings come from: a NUT server (--nut), the simulator (--simulate) or a serial
// port. On a wrong or conflicting flag, says why on stderr and gives the exit code.
struct SourceChoice {
    std::unique_ptr<ReadingSource> source;
    std::unique_ptr<upssim::SimulatorLine> simulator;  // with --simulate
    std::string nutName;                               // with --nut: ups@host
    int exitCode = 0;
};
SourceChoice ChooseSource(const Options& options, int pollMs);

}  // namespace kestrin
