#pragma once
// The host shutdown policy and the on-event notifier hung off a running monitor, in both
// front ends: each watches the core as an observer and lives as long as the driver. Hung off a
// driver, the policy runs the driver's before-shutdown steps before its command, and tells the
// driver's hooks when an episode ends with the host still up.
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <string>

#include "host_shutdown_policy.h"

namespace kestrin {
class MonitorCore;
}  // namespace kestrin

namespace kestrin::policy {

// Beside other UPSes feeding this computer: whether the host goes down is the supplies' call,
// and the steps before the shutdown and the end of an episode concern every UPS's faces.
struct SharedHost {
    std::function<HostCall()> hostCall;
    std::function<void(std::function<void()> then)> beforeShutdown;
    std::function<void()> episodeOver;
};

class HostShutdownAttachment : public QObject {
    Q_OBJECT
public:
    HostShutdownAttachment(MonitorCore& core, PolicySettings settings, std::string flagPath,
                           QObject* parent = nullptr, SharedHost shared = {});
    ~HostShutdownAttachment() override;

    const HostShutdownPolicy& Policy() const { return policy_; }
    // One line for a status bar: what will happen and when, or what happened.
    QString StatusText() const;
    // The same for the JSON stream: {"type":"host-shutdown","state":...}.
    QJsonObject StatusJson() const;
    const std::string& FlagFile() const { return flagPath_; }

    // Judges the UPS as the last refresh showed it; the attachment does so at every refresh and
    // every second (limits and the grace period run out between refreshes).
    void Check();
    void FollowTheClock();

signals:
    void Changed();

private:
    QDateTime FireAtWallClock() const;
    void Run(const std::vector<std::string>& argv);
    void StartCommand(const std::vector<std::string>& argv);

    MonitorCore& core_;
    std::string flagPath_;
    SharedHost shared_;
    HostShutdownPolicy policy_;
    UpsSight shown_;
    QTimer tick_;
    QProcess* process_ = nullptr;
};

class EventNotifier;
// Runs `command` for every line of the core's log that is news, until `owner` goes; `ups` names
// the UPS in the command's environment where the process watches several.
EventNotifier* StartEventNotifier(MonitorCore& core, std::vector<std::string> command, QObject* owner,
                                  std::string ups = {});

// The policy attached to a driver, for a front end that shows its state; null if none.
HostShutdownAttachment* FindHostShutdown(QObject& driver);

}  // namespace kestrin::policy
