#include "status.h"

namespace kestrin {

bool GetBit(uint8_t value, int n)
{
    if (n < 0 || n > 7)
        return false;
    return (value & (1u << n)) != 0;
}

namespace {

using quorvel::ToBool16;

// One status bit with its box and captions. `setMeans` is the flag's value when the bit is
// set; `goodWhen` is the flag value shown green.
struct StatusBit {
    Condition condition;
    int flagIndex;
    int bit;
    bool setMeans;
    int16_t& (*flag)(UpsStatus&);
    bool goodWhen;
    std::string ViewState::*caption;  // nullptr: no caption or box
    Indicator ViewState::*box;
    const char* captionWhenTrue;
    const char* captionWhenFalse;
};

// In evaluation order. The supply-mode row reads "good" when not on bypass.
const StatusBit kStatusBits[] = {
    {Condition::InputOk, 0, 0, true, [](UpsStatus& s) -> int16_t& { return s.Status.InputOk; }, true,
     &ViewState::Label8, &ViewState::Picture3, "交流输入正常", "交流输入异常"},
    {Condition::OutOk, 0, 5, false, [](UpsStatus& s) -> int16_t& { return s.Status.OutOk; }, true, nullptr,
     nullptr, nullptr, nullptr},
    {Condition::BattOk, 2, 6, false, [](UpsStatus& s) -> int16_t& { return s.Status.BattOk; }, true,
     &ViewState::Label9, &ViewState::Picture5, "电池电压正常", "电池电压异常"},
    {Condition::Bypass, 3, 2, true, [](UpsStatus& s) -> int16_t& { return s.IsBypass; }, false,
     &ViewState::Label11, &ViewState::Picture9, "旁路供电模式", "逆变供电模式"},
    {Condition::LoadOk, 3, 4, false, [](UpsStatus& s) -> int16_t& { return s.Status.LoadOk; }, true,
     &ViewState::Label10, &ViewState::Picture7, "负载率正常", "负载率异常"},
    {Condition::TempOk, 3, 5, false, [](UpsStatus& s) -> int16_t& { return s.Status.TempOk; }, true,
     &ViewState::Label12, &ViewState::Picture11, "系统温度正常", "系统温度异常"},
};

constexpr int kUpsOffFlag = 4;
constexpr int kUpsOffBit = 7;

void SetBit(uint8_t& byte, int n, bool set)
{
    byte = static_cast<uint8_t>(set ? byte | (1u << n) : byte & ~(1u << n));
}

}  // namespace

void SetCondition(TypFrame& frame, Condition condition, bool value)
{
    if (condition == Condition::UpsOff) {
        SetBit(frame.Flag[kUpsOffFlag], kUpsOffBit, value);
        return;
    }
    for (const StatusBit& row : kStatusBits)
        if (row.condition == condition)
            SetBit(frame.Flag[row.flagIndex], row.bit, value == row.setMeans);
}

void EvaluateStatus(TypFrame& frame, UpsStatus& status, ViewState& view)
{
    for (const StatusBit& row : kStatusBits) {
        const bool value = GetBit(frame.Flag[row.flagIndex], row.bit) == row.setMeans;
        row.flag(status) = ToBool16(value);
        if (row.caption) {
            view.*row.caption = value ? row.captionWhenTrue : row.captionWhenFalse;
            view.*row.box = value == row.goodWhen ? Indicator::Green : Indicator::Red;
        }
    }
    // Without mains the frame's frequency reading means nothing.
    if (!status.Status.InputOk)
        frame.Sample.Fi0 = frame.Sample.Fi1 = frame.Sample.Fi2 = 0;

    const bool upsOff = GetBit(frame.Flag[kUpsOffFlag], kUpsOffBit);
    status.UpsOff = ToBool16(upsOff);
    // A UPS that has shut itself down passes mains straight through.
    if (upsOff) {
        status.IsBypass = quorvel::kTrue;
        view.Label11 = "旁路供电模式";
        view.Picture9 = Indicator::Red;
    }
}

}  // namespace kestrin
