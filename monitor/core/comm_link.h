#pragma once
// What the core needs of a serial link. The driver hands it the real serial component;
// unit tests hand it a scripted one.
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
