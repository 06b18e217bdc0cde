#pragma once
// The monitor without a screen or timers: the driver (or a test) calls Poll and Refresh, its
// reading source reports what arrives, and the state is read back.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display_values.h"
#include "event_log.h"
#include "reading_source.h"
#include "protocol/frame.h"
#include "status.h"
#include "update_log.h"
#include "view_state.h"

namespace kestrin {

struct CoreListener {
    std::function<void(const std::string& line)> logLine;  // with its CR LF
    // A command byte that did not go out; it is not kept for later.
    std::function<void(uint8_t byte, const std::string& reason)> commandDropped;
    // A command that went out and was turned down by the UPS's server; it is not retried.
    std::function<void(uint8_t byte, const std::string& reason)> commandRefused;
    // The link to the UPS opened, failed to open, or was lost.
    std::function<void(const std::string& message)> linkNotice;
    std::function<void()> refreshed;
    // The status query went out (a service manager counts the monitor ready from the first).
    std::function<void()> queried;
    // After each receive event, and when a silent UPS turns the communication indicator red:
    // the indicators and their captions may have changed and are shown at once, not at the
    // next refresh.
    std::function<void()> received;
};

class MonitorCore : private SourceEvents {
public:
    MonitorCore(ReadingSource& source, Clock clock);

    // The front end's listener: it hears every notice last, after the observers.
    void setListener(CoreListener listener);
    // Features that hang off a running monitor (servers, files, notifications) each add their
    // own; they hear every notice in the order they were added, before the front end does.
    void addObserver(CoreListener observer);

    // Start-up: open the source, arm the latches, clear the requests.
    void Start();
    // Poll timer: status query, then any requested command; each request goes out once.
    void Poll();
    // Refresh timer: displays, then the event log and the diagram.
    void Refresh();

    void RequestSilence() { silenceRequest_ = true; }
    void RequestShutdown() { shutdownRequest_ = true; }
    void RequestPowerOn() { powerOnRequest_ = true; }
    bool SilenceRequest() const { return silenceRequest_; }
    bool ShutdownRequest() const { return shutdownRequest_; }
    bool PowerOnRequest() const { return powerOnRequest_; }

    const TypFrame& Frame() const { return frame_; }
    const UpsStatus& Status() const { return status_; }
    const ViewState& View() const { return view_; }
    const DisplayValues& Displays() const { return displays_; }
    const EventLog& Log() const { return log_; }
    // False until the UPS's state was actually read (a valid frame) or communication was
    // declared lost: what the first refresh shows before that comes from an empty frame and
    // is no state of the UPS.
    bool StateKnown() const { return stateKnown_; }
    // Features that act on the UPS's state (the host shutdown policy, notifications) write
    // their own lines into the same log, so the operator reads one story.
    void AppendLog(std::string_view message) { log_.AppendLog(message); }
    const ReadingSource& Source() const { return source_; }
    // What the source last said of its link (opened, failed, lost); empty before it said
    // anything. Features attached after Start learn from it what they missed.
    const std::string& LastLinkNotice() const { return lastLinkNotice_; }

private:
    void ReadingArrived(const TypFrame& frame) override;
    void ReadingRejected() override;
    void InputDiscarded() override;
    void UpsLost() override;
    void Queried() override;
    void LinkNotice(const std::string& message) override;
    void RequestNotSent(Command request, const std::string& reason) override;
    void RequestRefused(Command request, const std::string& reason) override;

    void MarkCommFailure();
    template <class Member, class... Args>
    void Notify(Member member, const Args&... args);

    ReadingSource& source_;
    EventLog log_;
    CoreListener listener_;
    std::vector<CoreListener> observers_;
    TypFrame frame_;
    UpsStatus status_;
    ViewState view_;
    DisplayValues displays_;
    // Whether displays_ was built from frame_ as it stands: a refresh without a new reading
    // (the UPS silent, every tick of a slow poll) then builds nothing.
    bool displaysCurrent_ = false;
    LogLatches latches_;
    bool silenceRequest_ = false;
    bool shutdownRequest_ = false;
    bool powerOnRequest_ = false;
    bool stateKnown_ = false;
    std::string lastLinkNotice_;
};

}  // namespace kestrin
