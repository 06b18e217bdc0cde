/*
 * Runs the on-event command as child processes, at most kMaxRunning at once, with later events
 * waiting in a first-in queue of at most kMaxQueued. Notify either starts a run or queues the
 * event. Each run's normal end, failed start or timeout passes through Ended, which frees the
 * slot, reports any failure through Fail, and starts queued events. Fail reports each kind of
 * failure only once until a run succeeds. Every process is a Qt child of the notifier, which is
 * how the destructor finds the ones still running.
 */
#include "event_notifier.h"

#include <QProcess>
#include <QTimer>
#include <QVariant>

#include <csignal>
#include <unistd.h>

#include "core/event_log.h"
#include "core/update_log.h"
#include "news_gate.h"

namespace kestrin::policy {

// LogMessage and LogTimeIso get the raw line, while KESTRIN_LINE gets it without trailing CR or
// LF. The message is given two leading blanks before it is classified, and a message that is not
// classified gives the kind "other".
std::vector<std::pair<std::string, std::string>> EventEnvironment(const EventFacts& facts)
{
    std::string line = facts.line;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const std::string message = LogMessage(facts.line);
    std::string kind = "other";
    if (auto change = ClassifyLogMessage("  " + message))
        kind = change->normal ? "normal" : "abnormal";
    std::vector<std::pair<std::string, std::string>> environment{
        {"KESTRIN_LINE", facts.ups.empty() ? line : NamedLine(facts.ups, line)},
        {"KESTRIN_EVENT", message},
        {"KESTRIN_KIND", kind},
        {"KESTRIN_TIME", LogTimeIso(facts.line)},
        {"KESTRIN_STATUS", facts.status},
        {"KESTRIN_COMM", facts.commOk ? "ok" : "lost"},
    };
    if (!facts.ups.empty())
        environment.emplace_back("KESTRIN_UPS", facts.ups);
    return environment;
}

EventNotifier::EventNotifier(std::vector<std::string> command, FailureSink failed, QObject* parent)
    : QObject(parent), command_(std::move(command)), failed_(std::move(failed))
{
}

EventNotifier::~EventNotifier()
{
    // Runs still going end with the monitor rather than hold up its exit.
    for (QProcess* p : findChildren<QProcess*>()) {
        // The process is disconnected first, so that its finished signal during teardown cannot
        // reach Ended on a notifier that is being destroyed. The negative pid then kills the whole
        // group that setsid created in Start.
        p->disconnect(this);
        if (p->processId() > 0)
            ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
    }
}

void EventNotifier::Notify(const EventFacts& facts)
{
    if (running_ < kMaxRunning) {
        Start(facts);
        return;
    }
    // When every slot is busy and the queue is full, the new event is the one dropped; the events
    // already waiting keep their order.
    if (queue_.size() >= kMaxQueued) {
        Fail(Failure::QueueFull, "more than " + std::to_string(kMaxQueued) +
                                     " events waiting for the on-event command; the newest are dropped");
        return;
    }
    queue_.push_back(facts);
}

void EventNotifier::StartNext()
{
    while (running_ < kMaxRunning && !queue_.empty()) {
        EventFacts next = std::move(queue_.front());
        queue_.erase(queue_.begin());
        Start(next);
    }
}

void EventNotifier::Start(const EventFacts& facts)
{
    auto* process = new QProcess(this);
    // The event variables are inserted over the monitor's own environment, so they replace any
    // inherited variables of the same names.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : EventEnvironment(facts))
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process->setProcessEnvironment(env);
    QStringList args;
    // command_.front() is the program and the remaining words are its arguments, so Start needs
    // command_ to be non-empty.
    for (size_t i = 1; i < command_.size(); ++i)
        args << QString::fromStdString(command_[i]);
    process->setProgram(QString::fromStdString(command_.front()));
    process->setArguments(args);
    // Standard output belongs to the monitor's own log stream; errors go where the monitor's go.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its own process group, so that ending it also ends whatever it started (mail, curl).
    process->setChildProcessModifier([] { ::setsid(); });

    // The timer is a child of the process, so deleting the process also deletes the timer.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, process] {
        // A killed process ends with CrashExit, so this property is what lets Ended report the run
        // as a timeout rather than a crash.
        process->setProperty("timedOut", true);
        if (process->processId() > 0)
            ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
    });
    connect(process, &QProcess::finished, this, [this, process] {
        Ended(process, process->property("timedOut").toBool());
    });
    // Qt emits no finished signal for a process that never started, so FailedToStart is the one
    // error that must call Ended here. Other errors are followed by finished.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Ended(process, false);
    });
    // The count goes up before start(), so the decrement in Ended balances it even if a start
    // failure is reported straight away.
    ++running_;
    process->start();
    timer->start(timeoutMs_);
}

void EventNotifier::Ended(QProcess* process, bool timedOut)
{
    // The "ended" property keeps running_ from being decremented twice if more than one handler
    // reaches Ended for the same process.
    if (process->property("ended").toBool())
        return;
    process->setProperty("ended", true);
    --running_;
    const std::string program = command_.front();
    // The timeout is checked first because the SIGKILL also makes the exit status CrashExit. With
    // timeoutMs_ 30000 the message reads 30 s.
    if (timedOut) {
        Fail(Failure::TimedOut, "the on-event command " + program + " ran longer than " +
                                    std::to_string(timeoutMs_ / 1000) + " s and was ended");
    } else if (process->error() == QProcess::FailedToStart) {
        Fail(Failure::CannotStart,
             "the on-event command " + program + " cannot start: " + process->errorString().toStdString());
    } else if (process->exitStatus() == QProcess::CrashExit) {
        Fail(Failure::Crashed, "the on-event command " + program + " was killed by a signal");
    } else if (process->exitCode() != 0) {
        Fail(Failure::ExitCode,
             "the on-event command " + program + " failed with exit code " + std::to_string(process->exitCode()));
    } else {
        // Working again: the next failure of any kind is news again.
        reported_.clear();
    }
    // deleteLater is used because Ended runs inside one of the process's own signals.
    process->deleteLater();
    StartNext();
}

void EventNotifier::Fail(Failure kind, const std::string& detail)
{
    // insert returns false for a kind already reported, so repeats stay quiet until a successful
    // run clears reported_. The kind is recorded even when failed_ is empty.
    if (!reported_.insert(kind).second || !failed_)
        return;
    const char* message = "";
    switch (kind) {
    case Failure::CannotStart: message = "  事件通知命令无法启动"; break;
    case Failure::ExitCode: message = "  事件通知命令执行失败"; break;
    case Failure::TimedOut: message = "  事件通知命令超时，已终止"; break;
    case Failure::Crashed: message = "  事件通知命令异常终止"; break;
    case Failure::QueueFull: message = "  待通知事件过多，部分事件未通知"; break;
    }
    failed_(kind, message, detail);
}

}  // namespace kestrin::policy
