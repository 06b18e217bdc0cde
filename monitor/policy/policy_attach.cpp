/*
 * Hangs the host shutdown policy and the event notifier off a monitor core. HostShutdownAttachment
 * copies what each refresh shows into shown_, passes it to HostShutdownPolicy::Observe, and keeps
 * a one-second timer only while the policy watches the clock. The policy calls back through the
 * constructor's lambdas to log, write or remove the flag, run the command, emit Changed and end an
 * episode. A command first waits for the shared or driver before-shutdown steps; StartCommand then
 * runs it in a QProcess and reports the result back. StartEventNotifier passes log lines and
 * refreshes through a NewsGate to an EventNotifier.
 */
#include "policy_attach.h"

#include <QPointer>

#include <cstdio>

#include "command_words.h"
#include "core/monitor_driver.h"
#include "event_notifier.h"
#include "news_gate.h"
#include "power_flag.h"
#include "status_tokens.h"

namespace kestrin::policy {

namespace {

void Err(const std::string& text) { std::fprintf(stderr, "kestrin: %s\n", text.c_str()); }

const char* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Unconfigured: return "unconfigured";
    case Phase::Watching: return "watching";
    case Phase::Pending: return "pending";
    case Phase::Running: return "running";
    case Phase::Finished: return "finished";
    case Phase::Lost: return "lost";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

QString ResultText(const CommandResult& r)
{
    switch (r.kind) {
    case CommandResult::Kind::Exited:
        return r.exitCode == 0 ? QStringLiteral("主机关机命令已完成")
                               : QStringLiteral("主机关机命令失败，退出码%1").arg(r.exitCode);
    case CommandResult::Kind::FailedToStart: return QStringLiteral("主机关机命令无法启动");
    case CommandResult::Kind::Crashed: return QStringLiteral("主机关机命令异常终止");
    }
    return {};
}

}  // namespace

HostShutdownAttachment::HostShutdownAttachment(MonitorCore& core, PolicySettings settings,
                                               std::string flagPath, QObject* parent, SharedHost shared)
    : QObject(parent), core_(core), flagPath_(std::move(flagPath)), shared_(std::move(shared)),
      policy_(std::move(settings),
              {
                  [this](const std::string& message) { core_.AppendLog(message); },
                  [this] {
                      // AttachHostShutdown and AttachSupplies pass an empty path when no flag is
                      // to be left, such as with simulated or NUT readings or several UPSes.
                      if (flagPath_.empty())
                          return;
                      std::string error;
                      if (!WriteFlag(flagPath_, CurrentBootId(), &error)) {
                          Err("power-race flag not written: " + error);
                          // A failed write does not stop the shutdown; it only adds a log warning
                          // that the UPS will stay on after the host halts.
                          core_.AppendLog("  断电标志文件写入失败，UPS不会在主机关机后断电");
                      }
                  },
                  [this] {
                      std::string error;
                      if (!flagPath_.empty() && !RemoveFlag(flagPath_, &error))
                          Err(error);
                  },
                  [this](const std::vector<std::string>& argv) { Run(argv); },
                  [this] { emit Changed(); },
                  [this] {
                      // The shared hook, set when several UPSes feed the host, takes precedence.
                      // Otherwise the parent driver's hooks are told, and with neither, nothing
                      // happens.
                      if (shared_.episodeOver)
                          shared_.episodeOver();
                      else if (auto* driver = qobject_cast<MonitorDriver*>(this->parent()))
                          driver->ShutdownHooks().EpisodeOver();
                  },
                  shared_.hostCall,
              })
{
    // The policy acts on what the refresh shows, not on a frame just received: its own lines
    // then follow the lines of the change that caused them, and the log reads as cause, then
    // effect.
    CoreListener watch;
    watch.refreshed = [this] {
        const UpsStatus& s = core_.Status();
        shown_.stateKnown = core_.StateKnown();
        shown_.commOk = quorvel::FromBool16(s.Status.CommOk);
        // InputOk false means the mains input is gone, so its negation is what the policy reads as
        // on battery.
        shown_.onBattery = !quorvel::FromBool16(s.Status.InputOk);
        shown_.batteryOk = quorvel::FromBool16(s.Status.BattOk);
        Check();
    };
    core_.addObserver(watch);
    // Between refreshes only a running clock can change anything; an idle monitor is not woken
    // every second for nothing.
    tick_.setInterval(1000);
    // The timer's start and stop are left to FollowTheClock, which runs after every Check.
    connect(&tick_, &QTimer::timeout, this, &HostShutdownAttachment::Check);
}

HostShutdownAttachment::~HostShutdownAttachment()
{
    // A command that is taking the host down must outlive the monitor it stops.
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Disconnecting keeps the result lambdas, which capture this, from running after
        // destruction. Unparenting keeps QObject's child deletion from destroying the running
        // process.
        process_->disconnect(this);
        process_->setParent(nullptr);
    }
}

void HostShutdownAttachment::Check()
{
    policy_.Observe(shown_, std::chrono::steady_clock::now());
    FollowTheClock();
}

void HostShutdownAttachment::FollowTheClock()
{
    if (!policy_.WatchesTheClock())
        tick_.stop();
    else if (!tick_.isActive())
        tick_.start();
}

void HostShutdownAttachment::Run(const std::vector<std::string>& argv)
{
    // Whoever watches this UPS through the monitor (NUT secondaries) must go down before this
    // host, or they lose their server and find out only when the power is gone.
    QPointer<HostShutdownAttachment> self(this);
    const auto start = [self, argv] {
        if (self)
            self->StartCommand(argv);
    };
    if (shared_.beforeShutdown) {
        shared_.beforeShutdown(start);
        return;
    }
    auto* driver = qobject_cast<MonitorDriver*>(parent());
    // With no shared hook and no driver parent there are no steps to wait for, so the command
    // starts at once.
    if (!driver) {
        StartCommand(argv);
        return;
    }
    driver->ShutdownHooks().RunBeforeShutdown(start);
}

void HostShutdownAttachment::StartCommand(const std::vector<std::string>& argv)
{
    // argv.front() is taken as the program, so argv must hold at least one word.
    process_ = new QProcess(this);
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    process_->setProgram(QString::fromStdString(argv.front()));
    process_->setArguments(args);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    // Standard input and output go to the null device, while standard error is shared with the
    // monitor's own.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcess* p = process_;
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
        CommandResult r;
        r.kind = status == QProcess::CrashExit ? CommandResult::Kind::Crashed : CommandResult::Kind::Exited;
        r.exitCode = code;
        if (status == QProcess::CrashExit)
            Err("the host shutdown command was killed by a signal");
        else if (code != 0)
            Err("the host shutdown command failed with exit code " + std::to_string(code));
        policy_.CommandFinished(r);
        // The deletion is deferred because p is still emitting the signal being handled.
        p->deleteLater();
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError error) {
        // Only a failed start is handled here; a crash also ends in finished, which reports it as
        // Crashed.
        if (error != QProcess::FailedToStart)
            return;
        CommandResult r;
        r.kind = CommandResult::Kind::FailedToStart;
        r.error = p->errorString().toStdString();
        Err("the host shutdown command cannot start: " + r.error);
        policy_.CommandFinished(r);
        p->deleteLater();
    });
    p->start();
}

QDateTime HostShutdownAttachment::FireAtWallClock() const
{
    const auto at = policy_.FireAt();
    if (!at)
        return {};
    // The time left on the steady clock is added to the wall clock now, and a deadline already
    // past shows as now. For example, 90 s left at 10:00:00 gives 10:01:30.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now());
    return QDateTime::currentDateTime().addMSecs(std::max<qint64>(0, left.count()));
}

QString HostShutdownAttachment::StatusText() const
{
    const QString reason = QString::fromStdString(DescribeCritical(policy_.Reason(), policy_.Settings()));
    switch (policy_.CurrentPhase()) {
    case Phase::Unconfigured: return QStringLiteral("未配置主机关机命令");
    case Phase::Watching: return {};
    case Phase::Pending:
        return QStringLiteral("主机将于%1关机：%2").arg(FireAtWallClock().toString(u"HH:mm:ss"), reason);
    case Phase::Running: return QStringLiteral("正在执行主机关机命令：%1").arg(reason);
    case Phase::Finished:
        // Finished with no recorded result shows an empty line.
        return policy_.LastResult() ? ResultText(*policy_.LastResult()) : QString();
    case Phase::Lost: return QStringLiteral("此UPS已不可靠，主机由其余UPS供电：%1").arg(reason);
    }
    return {};
}

QJsonObject HostShutdownAttachment::StatusJson() const
{
    QJsonObject o;
    o["type"] = "host-shutdown";
    o["state"] = PhaseName(policy_.CurrentPhase());
    if (!policy_.Settings().command.empty())
        o["command"] = QString::fromStdString(JoinCommandWords(policy_.Settings().command));
    if (policy_.Reason() != Critical::None)
        o["reason"] = CriticalName(policy_.Reason());
    if (const QDateTime at = FireAtWallClock(); at.isValid())
        o["at"] = at.toString(Qt::ISODate);
    if (policy_.CurrentPhase() == Phase::Finished && policy_.LastResult()) {
        const CommandResult& r = *policy_.LastResult();
        // exitCode is set even when it is 0; the other two kinds give failure as crashed or
        // cannot-start.
        if (r.kind == CommandResult::Kind::Exited)
            o["exitCode"] = r.exitCode;
        else
            o["failure"] = r.kind == CommandResult::Kind::Crashed ? "crashed" : "cannot-start";
    }
    o["text"] = StatusText();
    return o;
}

EventNotifier* StartEventNotifier(MonitorCore& core, std::vector<std::string> command, QObject* owner,
                                  std::string ups)
{
    struct State {
        NewsGate gate;
        bool frameRead = false;
        bool ownLine = false;
    };
    // The failure callback and the three observers share State, so it lives as long as any of
    // them.
    auto state = std::make_shared<State>();
    auto* notifier = new EventNotifier(
        std::move(command),
        [&core, state](EventNotifier::Failure, const std::string& message, const std::string& detail) {
            Err(detail);
            // Its own complaint is for the log, not for another run of the failing command.
            state->ownLine = true;
            core.AppendLog(message);
            state->ownLine = false;
        },
        owner);
    const auto tell = [&core, notifier, state, ups](const std::vector<std::string>& lines) {
        // Before any frame the flags are an empty frame's: no status of the UPS to give.
        const std::string status = state->frameRead ? NutStatusTokens(core.Status()) : std::string();
        for (const std::string& line : lines)
            notifier->Notify({line, status, quorvel::FromBool16(core.Status().Status.CommOk), ups});
    };
    CoreListener watch;
    watch.logLine = [&core, state, tell](const std::string& line) {
        if (!state->ownLine)
            tell(state->gate.OnLine(line, core.StateKnown()));
    };
    watch.received = [&core, state] {
        // frameRead latches. It stays true from the first received frame that has known state and
        // communication up.
        state->frameRead = state->frameRead || (core.StateKnown() && quorvel::FromBool16(core.Status().Status.CommOk));
    };
    watch.refreshed = [&core, state, tell] { tell(state->gate.OnRefreshed(core.StateKnown(), state->frameRead)); };
    core.addObserver(watch);
    return notifier;
}

HostShutdownAttachment* FindHostShutdown(QObject& driver)
{
    // Only direct children are searched, and the first attachment found is returned.
    return driver.findChild<HostShutdownAttachment*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace kestrin::policy
