#pragma once
// Runs the operator's on-event command for each event worth telling, with the line, its time
// and the UPS's status in its environment. The monitor never waits for it: at most a few run
// at once, the rest queue, each is ended after a while, and a failing command is reported once
// per kind of failure rather than once per event.
#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QProcess;

namespace kestrin::policy {

struct EventFacts {
    std::string line;    // as the log wrote it
    std::string status;  // ups.status tokens of the last state read
    bool commOk = false;
    std::string ups;     // the UPS's name where the process watches several; empty for one
};

class EventNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;
    static constexpr int kDefaultTimeoutMs = 30'000;
    static constexpr size_t kMaxQueued = 64;

    enum class Failure { CannotStart, ExitCode, TimedOut, Crashed, QueueFull };
    // `message` goes into the event log; `detail` (English, for the operator) to standard error.
    using FailureSink = std::function<void(Failure, const std::string& message, const std::string& detail)>;

    EventNotifier(std::vector<std::string> command, FailureSink failed, QObject* parent = nullptr);
    ~EventNotifier() override;

    void Notify(const EventFacts& facts);
    int Running() const { return running_; }
    size_t Queued() const { return queue_.size(); }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

private:
    void StartNext();
    void Start(const EventFacts& facts);
    void Ended(QProcess* process, bool timedOut);
    void Fail(Failure kind, const std::string& detail);

    std::vector<std::string> command_;
    FailureSink failed_;
    int timeoutMs_ = kDefaultTimeoutMs;
    int running_ = 0;
    std::vector<EventFacts> queue_;
    std::set<Failure> reported_;
};

// The environment a run gets besides the monitor's own.
std::vector<std::pair<std::string, std::string>> EventEnvironment(const EventFacts& facts);

}  // namespace kestrin::policy
