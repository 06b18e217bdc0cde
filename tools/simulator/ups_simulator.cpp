/*
 * Models the UPS as state changed by scenario steps through Advance and by command bytes through
 * Receive. The frame reports state_. nominal_ holds the readings to return to when a mains,
 * battery or overload fault clears, and only Set steps change it. A faulty reply and a silent
 * window are one-shot settings that Receive uses up.
 */
#include "ups_simulator.h"

namespace upssim {

namespace {
constexpr uint8_t kQuery = 0x75, kSilence = 0x45, kShutdown = 0x55, kPowerOn = 0x35;
constexpr double kLowBatteryVolts = 320;
constexpr double kOverloadPercent = 115;
}  // namespace

UpsSimulator::UpsSimulator(Scenario scenario, UpsState initial)
    : scenario_(std::move(scenario)), state_(initial), nominal_(initial)
{
}

UpsSimulator::Unasked UpsSimulator::Advance(double now)
{
    Unasked out;
    // Steps are applied in list order while their time is at or before now, so a single call can
    // apply several steps.
    while (next_ < scenario_.steps.size() && scenario_.steps[next_].at <= now)
        Apply(scenario_.steps[next_++], now, out);
    return out;
}

void UpsSimulator::Apply(const Step& step, double now, Unasked& out)
{
    switch (step.action) {
    case Action::Set:
        SetReading(state_, step.name, step.value);
        SetReading(nominal_, step.name, step.value);
        break;
    case Action::Bit:
        SetFlagBit(state_, step.byte, step.bit, step.on);
        break;
    case Action::Mains:
        SetFlagBit(state_, 34, 0, step.on);
        // The mains bit set means mains present. A failure zeroes every input voltage and the
        // frequency, and brings back a silenced alarm.
        state_.Vi = step.on ? nominal_.Vi : decltype(state_.Vi){};
        state_.Fi = step.on ? nominal_.Fi : 0;
        if (!step.on)
            alarmSilenced_ = false;
        break;
    case Action::Battery:
        SetFlagBit(state_, 36, 6, step.on);
        state_.BV = step.on ? kLowBatteryVolts : nominal_.BV;
        break;
    case Action::Bypass:
        SetFlagBit(state_, 37, 2, step.on);
        break;
    case Action::Overload:
        SetFlagBit(state_, 37, 4, step.on);
        // While the UPS is shut down the load stays zero; PowerOn later picks the load from the
        // overload bit.
        if (!IsOff())
            state_.Io = step.on ? decltype(state_.Io){kOverloadPercent, kOverloadPercent,
                                                      kOverloadPercent}
                                : nominal_.Io;
        break;
    case Action::Overtemp:
        SetFlagBit(state_, 37, 5, step.on);
        break;
    case Action::Shutdown:
        ShutDown();
        break;
    case Action::PowerOn:
        PowerOn();
        break;
    case Action::Garbage:
        for (int i = 0; i < step.count; ++i) {
            // A linear congruential step that wraps modulo 2^32. The top byte is used because its
            // bits vary most. The seed carries over, so garbage bytes are the same on every run.
            noise_ = noise_ * 1664525u + 1013904223u;
            out.bytes.push_back(static_cast<uint8_t>(noise_ >> 24));
        }
        break;
    case Action::Reply:
        nextFault_ = step.fault;
        break;
    case Action::Silent:
        // The window starts at the now given to Advance, which can be later than the step's own
        // time.
        silentUntil_ = now + step.value;
        break;
    case Action::Close:
        // Only reported here; closing the line is up to the caller.
        out.closeLine = true;
        break;
    }
}

void UpsSimulator::ShutDown()
{
    SetFlagBit(state_, 38, 7, true);
    state_.Vo = {};
    state_.Io = {};
}

void UpsSimulator::PowerOn()
{
    SetFlagBit(state_, 38, 7, false);
    state_.Vo = nominal_.Vo;
    state_.Io = FlagBit(state_, 37, 4)
                    ? decltype(state_.Io){kOverloadPercent, kOverloadPercent, kOverloadPercent}
                    : nominal_.Io;
}

std::vector<uint8_t> UpsSimulator::Receive(uint8_t byte, double now)
{
    switch (byte) {
    // Commands are obeyed even during a silent window; only the query is held back.
    case kSilence:
        alarmSilenced_ = true;
        return {};
    case kShutdown:
        ShutDown();
        return {};
    case kPowerOn:
        PowerOn();
        return {};
    case kQuery:
        break;
    default:
        return {};
    }
    // silentUntil_ starts at -1, so no time from 0 upward is silent until a Silent step has run.
    if (now < silentUntil_)
        return {};
    std::vector<uint8_t> frame = BuildFrame(state_);
    switch (nextFault_) {
    case ReplyFault::None: break;
    case ReplyFault::Truncated: frame.pop_back(); break;
    case ReplyFault::Overlong: frame.push_back(0x0D); break;
    case ReplyFault::BadHead: frame.front() = '<'; break;
    case ReplyFault::BadTail: frame.back() = 0x0A; break;
    }
    // Cleared only after a frame is built, so a query ignored during silence does not use up the
    // fault.
    nextFault_ = ReplyFault::None;
    return frame;
}

}  // namespace upssim
