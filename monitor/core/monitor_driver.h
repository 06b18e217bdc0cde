#pragma once
// Runs the core on real timers, reading from one source.
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "host_shutdown_hooks.h"
#include "monitor_core.h"

namespace kestrin {

class MonitorDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPeriodMs = 2000;

    MonitorDriver(std::unique_ptr<ReadingSource> source, int pollMs, int refreshMs,
                  Clock clock = SystemLocalTime, QObject* parent = nullptr);
    ~MonitorDriver() override;

    MonitorCore& Core() { return *core_; }
    ReadingSource& Source() { return *source_; }
    // Where attachments register what must happen before the monitor's policy shuts the host down.
    HostShutdownHooks& ShutdownHooks() { return hooks_; }
    // Set the listener before Start so the start-up messages reach it.
    void Start();
    // Once stopped, no poll runs again, so no pending request can go out while the program ends.
    void Stop();

private:
    std::unique_ptr<ReadingSource> source_;
    std::unique_ptr<MonitorCore> core_;
    QTimer pollTimer_;
    QTimer refreshTimer_;
    HostShutdownHooks hooks_;
};

}  // namespace kestrin
