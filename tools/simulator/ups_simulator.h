#pragma once
// The UPS's behaviour without any I/O: what it answers, and what the scenario does to it.
#include <cstdint>
#include <vector>

#include "scenario.h"
#include "ups_state.h"

namespace upssim {

class UpsSimulator {
public:
    explicit UpsSimulator(Scenario scenario = {}, UpsState initial = {});

    struct Unasked {
        std::vector<uint8_t> bytes;  // sent without a query (garbage)
        bool closeLine = false;
    };
    // Applies every step due at `now` (seconds since the start).
    Unasked Advance(double now);
    // The answer to one received byte: a frame for the status query, nothing otherwise.
    std::vector<uint8_t> Receive(uint8_t byte, double now);

    const UpsState& State() const { return state_; }
    bool AlarmSilenced() const { return alarmSilenced_; }
    bool IsOff() const { return FlagBit(state_, 38, 7); }
    bool Finished() const { return next_ >= scenario_.steps.size(); }

private:
    void Apply(const Step& step, double now, Unasked& out);
    void ShutDown();
    void PowerOn();

    Scenario scenario_;
    size_t next_ = 0;
    UpsState state_;
    UpsState nominal_;  // readings restored when a fault clears
    ReplyFault nextFault_ = ReplyFault::None;
    double silentUntil_ = -1;
    bool alarmSilenced_ = false;
    uint32_t noise_ = 0x2545F491;
};

}  // namespace upssim
