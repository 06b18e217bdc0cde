#pragma once
// Where the core's readings come from: a serial line, a NUT server. The core polls its source
// with the operator's pending requests and hears back through SourceEvents, on its own thread,
// whenever something arrives; what stands behind the source is the source's business.
#include <string>

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace kestrin {

// The operator's requests waiting at a poll; each goes out once, after the status query.
struct PendingRequests {
    bool silence = false;
    bool shutdown = false;
    bool powerOn = false;
};

class SourceEvents {
public:
    virtual ~SourceEvents() = default;
    // A complete reading that passed the source's checks.
    virtual void ReadingArrived(const TypFrame& frame) = 0;
    // A reply that failed its checks: communication fails, the last readings stay.
    virtual void ReadingRejected() = 0;
    // Input that is no reply at all was thrown away; nothing changed.
    virtual void InputDiscarded() = 0;
    // The UPS has been silent for too long, or the source cannot reach it.
    virtual void UpsLost() = 0;
    // The status query went out.
    virtual void Queried() = 0;
    // The link to the UPS opened, failed or was lost.
    virtual void LinkNotice(const std::string& message) = 0;
    // A request that could not go out; it is not kept for later.
    virtual void RequestNotSent(Command request, const std::string& reason) = 0;
    // A request the UPS's server turned down; it is not retried.
    virtual void RequestRefused(Command request, const std::string& reason) = 0;
};

class ReadingSource {
public:
    virtual ~ReadingSource() = default;
    // The source as the operator knows it: a serial device, or ups@host.
    virtual std::string Name() const = 0;
    // Opens the link; events may arrive from now on.
    virtual void Start(SourceEvents& events) = 0;
    // Asks for a reading, then sends the requests.
    virtual void Poll(const PendingRequests& requests) = 0;
};

}  // namespace kestrin
