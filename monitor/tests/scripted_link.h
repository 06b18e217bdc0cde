#pragma once
// A serial link that records every write and serves the input a test puts in.
#include <string>
#include <vector>

#include "sources/serial/comm_link.h"

namespace kestrin::testing {

class ScriptedLink : public CommLink {
public:
    bool open = true;
    bool openSucceeds = true;
    std::string openFailure = "cannot open serial port /dev/ttyTEST: no such device";
    int openAttempts = 0;
    FrameBuffer waiting;
    std::vector<std::vector<uint8_t>> writes;  // one entry per write
    std::vector<size_t> waitingAtWrite;        // bytes waiting when each write went out

    std::string Device() const override { return "/dev/ttyTEST"; }
    bool PortOpen() const override { return open; }
    bool Open(std::string& reason) override
    {
        ++openAttempts;
        open = openSucceeds;
        if (!open)
            reason = openFailure;
        return open;
    }
    bool Output(uint8_t byte) override
    {
        writes.push_back({byte});
        waitingAtWrite.push_back(waiting.size());
        return true;
    }
    int InBufferCount() const override { return static_cast<int>(waiting.size()); }
    void DiscardInput() override { waiting.clear(); }
    FrameBuffer Input() override { return std::exchange(waiting, {}); }

    std::vector<uint8_t> WrittenBytes() const
    {
        std::vector<uint8_t> all;
        for (const auto& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
};

}  // namespace kestrin::testing
