#include "attachments.h"

#include "core/ups_board.h"

#include "service_notify.h"

#ifdef KESTRIN_HAVE_NUT
#include "nut_attach.h"
#endif
#ifdef KESTRIN_HAVE_HISTORY
#include "history/event_log_attach.h"
#include "history/history_attach.h"
#endif

namespace kestrin {

policy::PolicyFlagValues PolicyFlagsFrom(const Options& o)
{
    const auto value = [&o](const char* flag) {
        return o.Has(flag) ? std::optional<std::string>(o.Value(flag)) : std::nullopt;
    };
    policy::PolicyFlagValues flags;
    flags.hostShutdownCmd = value("--host-shutdown-cmd");
    flags.onBatteryLimit = value("--on-battery-limit");
    flags.nocommLimit = value("--nocomm-limit");
    flags.shutdownGrace = value("--shutdown-grace");
    flags.killPowerFlag = value("--kill-power-flag");
    flags.onEvent = value("--on-event");
    flags.simulated = o.Has("--simulate");
    flags.fromNutServer = o.Has("--nut");
    flags.port = o.Value("--port", kDefaultPort);
    return flags;
}

std::vector<Attachment> Attachments()
{
    std::vector<Attachment> rows;
    // Before any face: they all read the UPS through its board.
    rows.push_back({"ups", [](MonitorDriver& driver, const Options& o) {
                        UpsBoard::Make(driver, IdentityFrom(o));
                        return true;
                    }});
#ifdef KESTRIN_HAVE_HISTORY
    // First: every log line is on disk before any later row or the front end hears it.
    rows.push_back({"event-log", [](MonitorDriver& driver, const Options& o) {
                        return history::AttachEventLog(driver, history::EventLogFlagsFrom(o));
                    }});
    rows.push_back({"history", [](MonitorDriver& driver, const Options& o) {
                        return history::AttachHistory(driver, history::HistoryFlagsFrom(o));
                    }});
#endif
    rows.push_back({"host-shutdown", [](MonitorDriver& driver, const Options& o) {
                        return policy::AttachHostShutdown(driver, PolicyFlagsFrom(o));
                    }});
    rows.push_back({"on-event", [](MonitorDriver& driver, const Options& o) {
                        return policy::AttachEventNotifier(driver, PolicyFlagsFrom(o));
                    }});
    rows.push_back({"systemd", &AttachServiceNotify});
#ifdef KESTRIN_HAVE_NUT
    rows.push_back({"nut-server", [](MonitorDriver& driver, const Options& o) {
                        return nut::AttachNutServerTo(driver, nut::NutFlagsFrom(o));
                    }});
#endif
    return rows;
}

UpsIdentity IdentityFrom(const Options& options)
{
    UpsIdentity identity;
    identity.name = options.Value("--ups-name", "ups");
    identity.mfr = options.Value("--ups-mfr");
    identity.model = options.Value("--ups-model");
    identity.serial = options.Value("--ups-serial");
    identity.location = options.Value("--ups-location");
    return identity;
}

AttachHook AttachAll()
{
    return [](MonitorDriver& driver, const Options& options) {
        for (const Attachment& row : Attachments())
            if (row.attach && !row.attach(driver, options))
                return false;
        return true;
    };
}

}  // namespace kestrin
