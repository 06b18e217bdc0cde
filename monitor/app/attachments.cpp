/*
 * Builds the table of features that hang off a running monitor and the two hooks that apply it, to
 * one UPS or to a room of several. Each row pairs a per-UPS attach hook with a Several mode and,
 * for Room rows, a hook that takes every driver at once. AttachAll walks the rows in table order
 * against one driver, while AttachAllOfSeveral first reads the per-UPS settings, matches them to
 * the drivers by index, and then attaches each row to each UPS, to the first only, or once to the
 * room. Row order matters: the "ups" row makes the board that later rows and NamesOf read names
 * from.
 */
#include "attachments.h"

#include "core/ups_board.h"

#include <cstdio>

#include "service_notify.h"
#include "ups_sections.h"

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

// An absent flag becomes nullopt and a present one its value, so an empty value that was given
// stays distinct from one never given; --simulate and --nut count by presence only, and the port
// falls back to kDefaultPort.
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

namespace {

// Names come back in driver order, read from each driver's board, so the "ups" row must already
// have run on every driver.
std::vector<std::string> NamesOf(const std::vector<MonitorDriver*>& drivers)
{
    std::vector<std::string> names;
    for (MonitorDriver* driver : drivers)
        names.push_back(UpsBoard::Of(*driver).Identity().name);
    return names;
}

// std::get throws if UpsList returned an error; AttachAllOfSeveral returns before any room hook
// when the list fails to parse. The per-UPS flags and power values share the drivers' indexes, and
// MinSupplies reads the room-wide options.
bool AttachSuppliesOfSeveral(const std::vector<MonitorDriver*>& drivers, const Options& o)
{
    auto listed = UpsList(o);
    const auto& ups = std::get<std::vector<UpsSettings>>(listed);
    std::vector<policy::PolicyFlagValues> flags;
    std::vector<int> values;
    for (const UpsSettings& u : ups) {
        flags.push_back(PolicyFlagsFrom(u.options));
        values.push_back(PowerValue(u.options));
    }
    return policy::AttachSupplies(drivers, flags, values, MinSupplies(o));
}

#ifdef KESTRIN_HAVE_NUT
// Only the users list can change here; every other NUT flag passes through as NutFlagsFrom gave
// it.
nut::NutFlagValues NutFlags(const Options& o)
{
    nut::NutFlagValues flags = nut::NutFlagsFrom(o);
    // The HTTP face takes its logins from the same users file.
    if (flags.listen.empty() && o.Has("--http-listen"))
        flags.users.clear();
    return flags;
}
#endif

// Without history support this is an empty path, which HttpFlagsFrom receives in place of a
// history file.
[[maybe_unused]] std::string HistoryPathOf([[maybe_unused]] const Options& o)
{
#ifdef KESTRIN_HAVE_HISTORY
    return history::HistoryPath(history::HistoryFlagsFrom(o));
#else
    return {};
#endif
}

}  // namespace

// Rows are built afresh on each call, and a feature compiled out has no row at all, so the set and
// count of rows depend on the build.
std::vector<Attachment> Attachments()
{
    std::vector<Attachment> rows;
    // Before any face: they all read the UPS through its board.
    rows.push_back({"ups", [](MonitorDriver& driver, const Options& o) {
                        // Always succeeds; this row keeps the default EachUps, so in a room every
                        // UPS gets its own board.
                        UpsBoard::Make(driver, IdentityFrom(o));
                        return true;
                    }});
#ifdef KESTRIN_HAVE_HISTORY
    // First: every log line is on disk before any later row or the front end hears it.
    rows.push_back({"event-log",
                    [](MonitorDriver& driver, const Options& o) {
                        return history::AttachEventLog(driver, history::EventLogFlagsFrom(o));
                    },
                    Attachment::Several::Room,
                    [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        return history::AttachEventLog(drivers, NamesOf(drivers), history::EventLogFlagsFrom(o));
                    }});
    // One file and one writer for the room, every row under its UPS's name.
    rows.push_back({"history",
                    [](MonitorDriver& driver, const Options& o) {
                        return history::AttachHistory(driver, history::HistoryFlagsFrom(o),
                                                      UpsBoard::Of(driver).Identity().name);
                    },
                    Attachment::Several::Room,
                    [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        return history::AttachHistory(drivers, NamesOf(drivers), history::HistoryFlagsFrom(o));
                    }});
#endif
    // In a room the whole set goes to AttachSuppliesOfSeveral in one call, which gets each UPS's
    // policy flags and power value together.
    rows.push_back({"host-shutdown",
                    [](MonitorDriver& driver, const Options& o) {
                        return policy::AttachHostShutdown(driver, PolicyFlagsFrom(o));
                    },
                    Attachment::Several::Room, &AttachSuppliesOfSeveral});
    // This row stays EachUps, so each UPS gets its own notifier; with more than one section in the
    // options, its flags carry that UPS's --ups-name.
    rows.push_back({"on-event", [](MonitorDriver& driver, const Options& o) {
                        policy::PolicyFlagValues flags = PolicyFlagsFrom(o);
                        if (o.Sections().size() > 1)
                            flags.upsName = o.Value("--ups-name");
                        return policy::AttachEventNotifier(driver, flags);
                    }});
    // One manager, one line: a room's STATUS= counts its UPSes and names those without a link.
    rows.push_back({"systemd", &AttachServiceNotify, Attachment::Several::Room, &AttachServiceNotifyOfSeveral});
#ifdef KESTRIN_HAVE_NUT
    rows.push_back({"nut-server", [](MonitorDriver& driver, const Options& o) {
                        return nut::AttachNutServerTo(driver, NutFlags(o));
                    },
                    Attachment::Several::Room, [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        // One listener lists every UPS and answers for each by its name.
                        return nut::AttachNutServerTo(drivers, NutFlags(o));
                    }});
#endif
#ifdef KESTRIN_HAVE_WEB
    // Before the listener: the dashboard's routes go into its table before it starts.
    rows.push_back({"web", [](MonitorDriver& driver, const Options& o) {
                        return http::AttachWeb(driver, http::WebFlagsFrom(o));
                    },
                    Attachment::Several::Room, [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        return http::AttachWeb(drivers, http::WebFlagsFrom(o));
                    }});
#endif
#ifdef KESTRIN_HAVE_HTTP
    rows.push_back({"http", [](MonitorDriver& driver, const Options& o) {
                        return http::AttachHttp(driver, http::HttpFlagsFrom(o, HistoryPathOf(o)));
                    },
                    Attachment::Several::Room, [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        // Every UPS by its name in the API and the streams, a label value each in
                        // /metrics, and each its own rows of the history.
                        return http::AttachHttp(drivers, http::HttpFlagsFrom(o, HistoryPathOf(o)));
                    }});
#endif
#ifdef KESTRIN_HAVE_SNMP
    rows.push_back({"snmp-agentx",
                    [](MonitorDriver& driver, const Options& o) { return snmp::AttachSnmpAgent(driver, o); },
                    Attachment::Several::Room, [](const std::vector<MonitorDriver*>& drivers, const Options& o) {
                        // Every UPS in the SNMPv3 context of its name, the first also without one.
                        return snmp::AttachSnmpAgent(drivers, o);
                    }});
#endif
    return rows;
}

// The name defaults to "ups"; the other fields take whatever Value returns for a flag that is
// absent.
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

RoomAttachHook AttachAllOfSeveral()
{
    return [](const std::vector<MonitorDriver*>& drivers, const Options& options) {
        auto listed = UpsList(options);
        // A settings error is printed with the "kestrin:" prefix, and nothing is attached.
        if (auto* error = std::get_if<std::string>(&listed)) {
            std::fprintf(stderr, "kestrin: %s\n", error->c_str());
            return false;
        }
        const auto& ups = std::get<std::vector<UpsSettings>>(listed);
        // ups[i] must describe drivers[i], so a count mismatch is refused, and so is an empty
        // room, since FirstUps rows index element 0.
        if (ups.size() != drivers.size() || drivers.empty())
            return false;
        // Names every UPS after the first for the warning below: UPSes a, b and c give "b, c" and
        // "are"; with only a and b it is "b" and "is".
        std::string others;
        for (size_t i = 1; i < ups.size(); ++i)
            others += (others.empty() ? "" : ", ") + ups[i].name;
        for (const Attachment& row : Attachments()) {
            bool ok = true;
            switch (row.several) {
            case Attachment::Several::EachUps:
                // Stops at the first UPS that fails; a row without an attach hook counts as
                // success.
                for (size_t i = 0; i < drivers.size() && ok; ++i)
                    ok = !row.attach || row.attach(*drivers[i], ups[i].options);
                break;
            case Attachment::Several::FirstUps:
                // The warning appears only for a row that has a what, and then only if it has no
                // askedBy or the first UPS's options carry that flag; the attach runs either way.
                if (row.what && (!row.askedBy || ups[0].options.Has(row.askedBy)))
                    std::fprintf(stderr, "kestrin: %s serves the first UPS, %s, only; %s %s watched without it\n",
                                 row.what, ups[0].name.c_str(), others.c_str(), ups.size() > 2 ? "are" : "is");
                ok = !row.attach || row.attach(*drivers[0], ups[0].options);
                break;
            case Attachment::Several::Room:
                // A Room hook gets the room-wide options, not any single UPS's, and a row without
                // one counts as success.
                ok = !row.room || row.room(drivers, options);
                break;
            }
            // The first failing row ends the run; rows that attached before it are not undone
            // here.
            if (!ok)
                return false;
        }
        return true;
    };
}

// Rows run in table order against the one driver, rows without an attach hook are skipped, room
// hooks are never used, and the first failure stops the rest.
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
