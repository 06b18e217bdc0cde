/*
 * Turns the monitor's flags into event-log lines through a pair of latches per condition. A line
 * is written only when a condition enters the state its latch is armed for, after which only the
 * opposite state is armed. UpdateLog walks the table once per refresh and sets the supply diagram
 * after the AC input row. ClassifyLogMessage maps a logged line back to its row and direction.
 */
#include "update_log.h"

namespace kestrin {

void LogLatches::ArmAll()
{
    // With both latches armed, the first refresh after Start logs every condition's current state
    // once, whether normal or abnormal.
    normalArmed.fill(true);
    abnormalArmed.fill(true);
}

namespace {

// One logged condition. `normalLine` null: the change to normal is not logged, the latches
// flip silently.
struct LogCondition {
    bool (*isNormal)(const UpsStatus&);
    const char* normalLine;
    const char* abnormalLine;
    void (*onNormal)(ViewState&);
    void (*onAbnormal)(ViewState&);
};

bool Flag(int16_t value) { return quorvel::FromBool16(value); }

// A row's position is its index in the latch arrays and in LoggedChange, and
// kDiagramAfterCondition counts on row 1 being the AC input.
const LogCondition kLogConditions[kLoggedConditions] = {
    {[](const UpsStatus& s) { return Flag(s.Status.CommOk); }, "  通讯正常", "  通讯异常",
     [](ViewState& v) {
         v.Label59 = "通讯正常";
         v.Label7 = "与UPS通讯正常";
     },
     [](ViewState& v) {
         v.Label59 = "通讯异常";
         v.Label7 = "与UPS通讯异常";
     }},
    {[](const UpsStatus& s) { return Flag(s.Status.InputOk); }, "  输入电压正常",
     "  输入电压异常", nullptr, nullptr},
    {[](const UpsStatus& s) { return !Flag(s.IsBypass); }, "  逆变状态", "  旁路状态", nullptr,
     nullptr},
    {[](const UpsStatus& s) { return Flag(s.Status.OutOk); }, "  输出电压正常",
     "  输出电压异常", nullptr, nullptr},
    {[](const UpsStatus& s) { return Flag(s.Status.BattOk); }, "  电池电压正常",
     "  电池电压异常", nullptr, nullptr},
    {[](const UpsStatus& s) { return Flag(s.Status.LoadOk); }, "  输出负载正常",
     "  输出负载异常", nullptr, nullptr},
    {[](const UpsStatus& s) { return Flag(s.Status.TempOk); }, "  温度正常", "  温度异常",
     nullptr, nullptr},
    {[](const UpsStatus& s) { return !Flag(s.UpsOff); }, nullptr, "  UPS已关机", nullptr,
     nullptr},
};

constexpr int kDiagramAfterCondition = 1;  // between AC input and supply mode

void LogChange(const LogCondition& c, bool& normalArmed, bool& abnormalArmed,
                   const UpsStatus& status, EventLog& log, ViewState& view)
{
    // Example: communication is lost with abnormalArmed true, so the abnormal line is logged, the
    // captions are set and the arming flips. Later refreshes while it stays lost log nothing until
    // it turns normal.
    if (c.isNormal(status)) {
        if (!normalArmed)
            return;
        // The UPS-off row has no normal line, so when the UPS comes back on only the latches flip.
        if (c.normalLine)
            log.AppendLog(c.normalLine);
        if (c.onNormal)
            c.onNormal(view);
        normalArmed = false;
        abnormalArmed = true;
    } else {
        if (!abnormalArmed)
            return;
        log.AppendLog(c.abnormalLine);
        if (c.onAbnormal)
            c.onAbnormal(view);
        abnormalArmed = false;
        normalArmed = true;
    }
}

}  // namespace

std::optional<LoggedChange> ClassifyLogMessage(std::string_view message)
{
    for (int i = 0; i < kLoggedConditions; ++i) {
        const LogCondition& c = kLogConditions[i];
        // Matching is exact, so only a message as passed to AppendLog matches, without the stamp,
        // the CR LF or a NamedLine prefix.
        if (c.normalLine && message == c.normalLine)
            return LoggedChange{i, true};
        if (message == c.abnormalLine)
            return LoggedChange{i, false};
    }
    return std::nullopt;
}

std::string DiagramPicture(const UpsStatus& status)
{
    // Bypass wins over the input state. Input normal, not on bypass, battery normal gives
    // NormalBatFull.GIF; input lost, not on bypass, battery abnormal gives InvertBatShort.GIF.
    const char* mode = Flag(status.IsBypass)          ? "Bypass"
                       : Flag(status.Status.InputOk) ? "Normal"
                                                     : "Invert";
    return std::string(mode) + (Flag(status.Status.BattOk) ? "BatFull.GIF" : "BatShort.GIF");
}

void UpdateLog(const UpsStatus& status, LogLatches& latches, EventLog& log, ViewState& view)
{
    for (int i = 0; i < kLoggedConditions; ++i) {
        LogChange(kLogConditions[i], latches.normalArmed[i], latches.abnormalArmed[i],
                      status, log, view);
        // Set on every refresh, whether or not a line was logged.
        if (i == kDiagramAfterCondition)
            view.Picture14 = DiagramPicture(status);
    }
}

}  // namespace kestrin
