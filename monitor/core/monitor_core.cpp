/*
 * MonitorCore stands between a reading source and the front end. Poll hands the pending operator
 * requests to the source, which reports back through the private SourceEvents methods; these
 * update the frame, flags and indicators, then notify. Refresh rebuilds the display values only
 * after a new frame, then runs the log latches. Every notice reaches the observers in the order
 * they were added, then the front-end listener.
 */
#include "monitor_core.h"

namespace kestrin {

MonitorCore::MonitorCore(ReadingSource& source, Clock clock)
    : source_(source), log_(std::move(clock))
{
    // Lines that features write through AppendLog reach observers this way too, as logLine
    // notices.
    log_.setListener([this](const std::string& line) { Notify(&CoreListener::logLine, line); });
    // Built from the empty frame and marked current, so a refresh before any reading builds
    // nothing.
    displays_ = RefreshDisplays(frame_);
    displaysCurrent_ = true;
}

void MonitorCore::setListener(CoreListener listener)
{
    listener_ = std::move(listener);
}

void MonitorCore::addObserver(CoreListener observer)
{
    observers_.push_back(std::move(observer));
}

template <class Member, class... Args>
void MonitorCore::Notify(Member member, const Args&... args)
{
    for (const CoreListener& observer : observers_)
        if (observer.*member)
            (observer.*member)(args...);
    if (listener_.*member)
        (listener_.*member)(args...);
}

void MonitorCore::Start()
{
    source_.Start(*this);
    latches_.ArmAll();
    silenceRequest_ = shutdownRequest_ = powerOnRequest_ = false;
}

void MonitorCore::Poll()
{
    PendingRequests requests;
    // Each flag is cleared as it is read, so a request is handed to the source on one poll only,
    // whether or not it goes out.
    requests.silence = std::exchange(silenceRequest_, false);
    requests.shutdown = std::exchange(shutdownRequest_, false);
    requests.powerOn = std::exchange(powerOnRequest_, false);
    source_.Poll(requests);
}

void MonitorCore::Refresh()
{
    if (!displaysCurrent_) {
        displays_ = RefreshDisplays(frame_);
        displaysCurrent_ = true;
    }
    // Runs on every refresh, even without a new reading; the latches log only changes.
    UpdateLog(status_, latches_, log_, view_);
    Notify(&CoreListener::refreshed);
}

void MonitorCore::MarkCommFailure()
{
    // Frame and displays keep their last values; only the communication flag and its indicator
    // change.
    status_.Status.CommOk = quorvel::kFalse;
    view_.Picture2 = Indicator::Red;
}

void MonitorCore::ReadingArrived(const TypFrame& frame)
{
    status_.Status.CommOk = quorvel::kTrue;
    view_.Picture2 = Indicator::Green;
    stateKnown_ = true;
    frame_ = frame;
    displaysCurrent_ = false;
    // This may zero the input frequencies in frame_, and the displays rebuilt at the next Refresh
    // show those zeros.
    EvaluateStatus(frame_, status_, view_);
    Notify(&CoreListener::received);
}

void MonitorCore::ReadingRejected()
{
    MarkCommFailure();
    Notify(&CoreListener::received);
}

void MonitorCore::InputDiscarded()
{
    Notify(&CoreListener::received);
}

void MonitorCore::UpsLost()
{
    stateKnown_ = true;
    MarkCommFailure();
    Notify(&CoreListener::received);
}

void MonitorCore::Queried()
{
    Notify(&CoreListener::queried);
}

void MonitorCore::LinkNotice(const std::string& message)
{
    lastLinkNotice_ = message;
    Notify(&CoreListener::linkNotice, message);
}

void MonitorCore::RequestNotSent(Command request, const std::string& reason)
{
    Notify(&CoreListener::commandDropped, static_cast<uint8_t>(request), reason);
}

void MonitorCore::RequestRefused(Command request, const std::string& reason)
{
    Notify(&CoreListener::commandRefused, static_cast<uint8_t>(request), reason);
}

}  // namespace kestrin
