#include "status_tokens.h"

namespace kestrin::policy {

std::string NutStatusTokens(const UpsStatus& status)
{
    using quorvel::FromBool16;
    const auto& f = status.Status;
    std::string s = FromBool16(f.InputOk) ? "OL" : "OB";
    const auto add = [&s](const char* word) { (s += ' ') += word; };
    if (FromBool16(status.IsBypass))
        add("BYPASS");
    if (FromBool16(status.UpsOff))
        add("OFF");
    if (!FromBool16(f.LoadOk))
        add("OVER");
    if (!FromBool16(f.BattOk))
        add("LB");
    if (!FromBool16(f.OutOk) || !FromBool16(f.BattOk) || !FromBool16(f.LoadOk) || !FromBool16(f.TempOk))
        add("ALARM");
    return s;
}

}  // namespace kestrin::policy
