#include "monitor_core.h"

#include "protocol/commands.h"
#include "protocol/decode_frame.h"
#include "serial/serial_port.h"

namespace kestrin {

MonitorCore::MonitorCore(CommLink& link, Clock clock) : link_(link), log_(std::move(clock))
{
    log_.setListener([this](const std::string& line) { Notify(&CoreListener::logLine, line); });
    displays_ = RefreshDisplays(frame_);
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
    OpenPort();
    latches_.ArmAll();
    silenceRequest_ = shutdownRequest_ = powerOnRequest_ = false;
}

void MonitorCore::OpenPort()
{
    std::string reason;
    if (link_.Open(reason)) {
        if (!lastOpenFailure_.empty())
            Notify(&CoreListener::linkNotice, "serial port " + link_.Device() + " is open again");
        lastOpenFailure_.clear();
        return;
    }
    // Retried every poll: say it once per distinct reason, not every two seconds.
    if (reason != lastOpenFailure_)
        Notify(&CoreListener::linkNotice, reason + "; running without a link, retrying every poll");
    lastOpenFailure_ = reason;
}

void MonitorCore::PortLost(const std::string& reason)
{
    lastOpenFailure_ = reason;
    Notify(&CoreListener::linkNotice, reason + "; retrying every poll");
}

void MonitorCore::SendCommand(uint8_t byte)
{
    if (link_.PortOpen() && link_.Output(byte)) {
        if (byte == static_cast<uint8_t>(Command::StatusQuery))
            Notify(&CoreListener::queried);
        return;
    }
    // The query needs no word: a missing answer shows as a communication failure. An
    // operator's command must not be lost unnoticed, and is never kept for later either.
    if (byte != static_cast<uint8_t>(Command::StatusQuery)) {
        const std::string why = link_.PortOpen()
                                    ? "the write to serial port " + link_.Device() + " failed"
                                    : "serial port " + link_.Device() + " is not open";
        Notify(&CoreListener::commandDropped, byte, why);
    }
}

void MonitorCore::MarkCommFailure()
{
    status_.Status.CommOk = quorvel::kFalse;
    view_.Picture2 = Indicator::Red;
}

void MonitorCore::Poll()
{
    if (pollsWithoutFrame_ >= kSilentPollLimit) {
        stateKnown_ = true;
        MarkCommFailure();
        Notify(&CoreListener::received);
    }
    ++pollsWithoutFrame_;

    if (!link_.PortOpen())
        OpenPort();
    // The UPS speaks only when asked, so anything waiting now is a leftover (noise, or the
    // tail of an over-long reply) that would put every later reply out of step.
    if (link_.PortOpen())
        link_.DiscardInput();

    SendCommand(static_cast<uint8_t>(Command::StatusQuery));
    if (silenceRequest_) {
        SendCommand(static_cast<uint8_t>(Command::Silence));
        silenceRequest_ = false;
    }
    if (shutdownRequest_) {
        SendCommand(static_cast<uint8_t>(Command::Shutdown));
        shutdownRequest_ = false;
    }
    if (powerOnRequest_) {
        SendCommand(static_cast<uint8_t>(Command::PowerOn));
        powerOnRequest_ = false;
    }
}

void MonitorCore::OnComm(int commEvent)
{
    if (commEvent != ComEvReceive)
        return;
    if (link_.InBufferCount() != kFrameLength) {
        link_.DiscardInput();
    } else {
        frameBuffer_ = link_.Input();
        if (IsValidFrame(frameBuffer_)) {
            status_.Status.CommOk = quorvel::kTrue;
            view_.Picture2 = Indicator::Green;
            pollsWithoutFrame_ = 0;
            stateKnown_ = true;
            DecodeFrame(frameBuffer_, frame_);
            EvaluateStatus(frame_, status_, view_);
        } else {
            link_.DiscardInput();
            MarkCommFailure();
        }
    }
    Notify(&CoreListener::received);
}

void MonitorCore::Refresh()
{
    displays_ = RefreshDisplays(frame_);
    UpdateLog(status_, latches_, log_, view_);
    Notify(&CoreListener::refreshed);
}

}  // namespace kestrin
