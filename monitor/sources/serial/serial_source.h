#pragma once
// The UPS on a serial line: one query byte per poll, a 49-byte frame in reply.
#include <cstdint>
#include <string>

#include "comm_link.h"
#include "core/reading_source.h"
#include "serial/serial_port.h"

namespace kestrin {

class SerialSource : public ReadingSource {
public:
    // Polls in a row without a valid frame before communication counts as lost.
    static constexpr int kSilentPollLimit = 3;
    // Polls closer than one reply at the line rate would throw every reply away before it is
    // whole.
    static constexpr int kShortestPollMs = LineTimeMs(kFrameLength);

    explicit SerialSource(CommLink& link) : link_(link) {}

    std::string Name() const override { return link_.Device(); }
    void Start(SourceEvents& events) override;
    // Status query, then each requested command, one write each.
    void Poll(const PendingRequests& requests) override;

    // Serial receive event.
    void OnComm(int commEvent);
    // The serial component closed the port after a read or resource error.
    void PortLost(const std::string& reason);

private:
    void SendCommand(Command command);
    void OpenPort();

    CommLink& link_;
    SourceEvents* events_ = nullptr;
    FrameBuffer frameBuffer_;
    int pollsWithoutFrame_ = 0;
    std::string lastOpenFailure_;
};

}  // namespace kestrin
