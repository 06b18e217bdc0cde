#pragma once
// What the serial source needs of its line. The real serial component stands behind it in the
// program; unit tests hand in a scripted one.
#include <cstdint>
#include <string>

#include "protocol/frame.h"

namespace kestrin {

class CommLink {
public:
    virtual ~CommLink() = default;
    virtual std::string Device() const = 0;
    virtual bool PortOpen() const = 0;
    // Tries to open the port; on failure `reason` says why, naming the device.
    virtual bool Open(std::string& reason) = 0;
    virtual bool Output(uint8_t byte) = 0;
    virtual int InBufferCount() const = 0;
    virtual void DiscardInput() = 0;  // InBufferCount = 0
    virtual FrameBuffer Input() = 0;
};

}  // namespace kestrin
