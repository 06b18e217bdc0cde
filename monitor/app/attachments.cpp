#include "attachments.h"

#include "core/ups_board.h"

#include "service_notify.h"

#ifdef KESTRIN_HAVE_NUT
#include "nut_attach.h"
#endif
#ifdef KESTRIN_HAVE_HTTP
#include "http/http_attach.h"
#endif
#ifdef KESTRIN_HAVE_WEB
#include "http/web_attach.h"
#endif
#ifdef KESTRIN_HAVE_SNMP
#include "snmp_attach.h"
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
                        nut::NutFlagValues flags = nut::NutFlagsFrom(o);
                        // The HTTP face takes its logins from the same users file.
                        if (flags.listen.empty() && o.Has("--http-listen"))
                            flags.users.clear();
                        return nut::AttachNutServerTo(driver, flags);
                    }});
#endif
#ifdef KESTRIN_HAVE_WEB
    // Before the listener: the dashboard's routes go into its table before it starts.
    rows.push_back({"web", [](MonitorDriver& driver, const Options& o) {
                        return http::AttachWeb(driver, http::WebFlagsFrom(o));
                    }});
#endif
#ifdef KESTRIN_HAVE_HTTP
    rows.push_back({"http", [](MonitorDriver& driver, const Options& o) {
                        std::string history;
#ifdef KESTRIN_HAVE_HISTORY
                        history = history::HistoryPath(history::HistoryFlagsFrom(o));
#endif
                        return http::AttachHttp(driver, http::HttpFlagsFrom(o, history));
                    }});
#endif
#ifdef KESTRIN_HAVE_SNMP
    rows.push_back({"snmp-agentx", &snmp::AttachSnmpAgent});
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
    identity.firmware = options.Value("--ups-firmware");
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
