#include "serial_source.h"

#include "protocol/decode_frame.h"
#include "serial/serial_port.h"

namespace kestrin {

void SerialSource::Start(SourceEvents& events)
{
    events_ = &events;
    OpenPort();
}

void SerialSource::OpenPort()
{
    std::string reason;
    if (link_.Open(reason)) {
        if (!lastOpenFailure_.empty())
            events_->LinkNotice("serial port " + link_.Device() + " is open again");
        lastOpenFailure_.clear();
        return;
    }
    // Retried every poll: say it once per distinct reason, not every two seconds.
    if (reason != lastOpenFailure_)
        events_->LinkNotice(reason + "; running without a link, retrying every poll");
    lastOpenFailure_ = reason;
}

void SerialSource::PortLost(const std::string& reason)
{
    lastOpenFailure_ = reason;
    if (events_)
        events_->LinkNotice(reason + "; retrying every poll");
}

void SerialSource::SendCommand(Command command)
{
    const auto byte = static_cast<uint8_t>(command);
    if (link_.PortOpen() && link_.Output(byte)) {
        if (command == Command::StatusQuery)
            events_->Queried();
        return;
    }
    // The query needs no word: a missing answer shows as a communication failure. An
    // operator's command must not be lost unnoticed, and is never kept for later either.
    if (command != Command::StatusQuery) {
        const std::string why = link_.PortOpen()
                                    ? "the write to serial port " + link_.Device() + " failed"
                                    : "serial port " + link_.Device() + " is not open";
        events_->RequestNotSent(command, why);
    }
}

void SerialSource::Poll(const PendingRequests& requests)
{
    if (!events_)
        return;
    // The reply to the last query may be whole and still unread when the poll comes round
    // first; it is read now rather than thrown away with the leftovers below.
    if (link_.PortOpen() && link_.InBufferCount() == kFrameLength)
        OnComm(ComEvReceive);
    if (pollsWithoutFrame_ >= kSilentPollLimit)
        events_->UpsLost();
    ++pollsWithoutFrame_;

    if (!link_.PortOpen())
        OpenPort();
    // The UPS speaks only when asked, so anything waiting now is a leftover (noise, or the
    // tail of an over-long reply) that would put every later reply out of step.
    if (link_.PortOpen())
        link_.DiscardInput();

    SendCommand(Command::StatusQuery);
    if (requests.silence)
        SendCommand(Command::Silence);
    if (requests.shutdown)
        SendCommand(Command::Shutdown);
    if (requests.powerOn)
        SendCommand(Command::PowerOn);
}

void SerialSource::OnComm(int commEvent)
{
    if (commEvent != ComEvReceive || !events_)
        return;
    if (link_.InBufferCount() != kFrameLength) {
        link_.DiscardInput();
        events_->InputDiscarded();
        return;
    }
    frameBuffer_ = link_.Input();
    if (!IsValidFrame(frameBuffer_)) {
        link_.DiscardInput();
        events_->ReadingRejected();
        return;
    }
    pollsWithoutFrame_ = 0;
    TypFrame frame;
    DecodeFrame(frameBuffer_, frame);
    events_->ReadingArrived(frame);
}

}  // namespace kestrin
