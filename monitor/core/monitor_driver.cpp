#include "monitor_driver.h"

namespace kestrin {

MonitorDriver::MonitorDriver(std::unique_ptr<ReadingSource> source, int pollMs, int refreshMs,
                             Clock clock, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      core_(std::make_unique<MonitorCore>(*source_, std::move(clock)))
{
    pollTimer_.setInterval(pollMs);
    refreshTimer_.setInterval(refreshMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { core_->Poll(); });
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { core_->Refresh(); });
}

MonitorDriver::~MonitorDriver()
{
    // The source's late events (a closing socket, a port's last read) must not reach a core
    // that is gone.
    pollTimer_.stop();
    refreshTimer_.stop();
    source_.reset();
}

void MonitorDriver::Start()
{
    core_->Start();
    pollTimer_.start();
    refreshTimer_.start();
}

void MonitorDriver::Stop()
{
    pollTimer_.stop();
    refreshTimer_.stop();
}

}  // namespace kestrin
