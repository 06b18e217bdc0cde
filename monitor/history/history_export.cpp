/*
 * Formats stored history rows as CSV or JSON lines and runs the `kestrin history` command.
 * RunHistoryCommand parses the arguments and finds the file: the --history flag first, then the
 * configured setting, then the default. It opens the store read-only and picks the UPS.
 * ExportRange then streams each row of the range from HistoryStore::Read through CsvLine or
 * JsonLine. CsvHeader and CsvLine walk the same reading table and skip the same readings, so the
 * columns line up.
 */
#include "history_export.h"

#include <cmath>
#include <cstdio>

#include "history_store.h"
#include "state_paths.h"
#include "time_text.h"

namespace kestrin::history {

namespace {

// A value outside the three states, such as an odd number cast from the file, falls out of the
// switch and reads "unknown".
const char* LinkWord(LinkState link)
{
    switch (link) {
    case LinkState::Ok: return "ok";
    case LinkState::Lost: return "lost";
    case LinkState::Unknown: break;
    }
    return "unknown";
}

// Whole numbers stay whole; a minute's mean keeps three decimals at most.
std::string Number(double v)
{
    char text[64];
    // Whole values below 1e15 in size print without decimals, so 230.0 gives "230"; huge and
    // infinite values take the other branch. That branch prints three decimals and trims zeros:
    // 49.95 gives "49.950", then "49.95"; 12.0001 gives "12.000", then "12.", then "12".
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else {
        std::snprintf(text, sizeof text, "%.3f", v);
        std::string s = text;
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        return s;
    }
    return text;
}

// An absent reading gives an empty string, so CSV keeps an empty field there. A present one is
// first multiplied by the variable's readingScale.
std::string Scaled(const std::optional<double>& v, int scale)
{
    return v ? Number(*v * scale) : std::string();
}

}  // namespace

std::string CsvHeader()
{
    std::string s = "time,kind,samples,link,ups.status";
    // CsvLine skips exactly the same readings, so each exported reading adds three columns here
    // and three fields there.
    for (const Reading& r : kReadings) {
        const Variable* v = ExportName(r);
        if (!v)
            continue;
        const std::string n(v->name);
        s += "," + n + "," + n + ".min," + n + ".max";
    }
    return s;
}

std::string CsvLine(const StoredRow& row)
{
    // Status words are letters and blanks only: no quoting needed.
    std::string s = FormatUtc(row.timeMs) + (row.minute ? ",minute," : ",full,") +
                    std::to_string(row.samples) + "," + LinkWord(row.link) + "," +
                    StatusTokens(row.link, row.conditions);
    for (int i = 0; i < kReadingCount; ++i) {
        const Variable* v = ExportName(kReadings[i]);
        if (!v)
            continue;
        const int k = v->readingScale;
        // For a full row, Select filled min and max with the mean, so all three fields repeat one
        // value.
        s += "," + Scaled(row.mean[i], k) + "," + Scaled(row.min[i], k) + "," + Scaled(row.max[i], k);
    }
    return s;
}

std::string JsonLine(const StoredRow& row)
{
    std::string s = "{\"time\":\"" + FormatUtc(row.timeMs) + "\",\"kind\":\"" +
                    (row.minute ? "minute" : "full") + "\",\"samples\":" + std::to_string(row.samples) +
                    ",\"link\":\"" + LinkWord(row.link) + "\"";
    // JSON omits keys instead of writing them empty: there is no status without a link, and no key
    // for a reading that lacks a value or an export name.
    if (row.link == LinkState::Ok)
        s += ",\"ups.status\":\"" + StatusTokens(row.link, row.conditions) + "\"";
    for (int i = 0; i < kReadingCount; ++i) {
        const Variable* v = ExportName(kReadings[i]);
        if (!row.mean[i] || !v)
            continue;
        const int k = v->readingScale;
        s += ",\"" + std::string(v->name) + "\":";
        // Minute rows get a min/mean/max object; full rows get the bare value.
        if (row.minute)
            s += "{\"min\":" + Scaled(row.min[i], k) + ",\"mean\":" + Scaled(row.mean[i], k) +
                 ",\"max\":" + Scaled(row.max[i], k) + "}";
        else
            s += Scaled(row.mean[i], k);
    }
    return s + "}";
}

bool ExportRange(const HistoryStore& store, int64_t fromMs, int64_t toMs, ExportFormat format,
                 std::FILE* out, std::string& error)
{
    // The header goes out before the store is read, so it appears even when the read fails.
    if (format == ExportFormat::Csv)
        std::fprintf(out, "%s\n", CsvHeader().c_str());
    return store.Read(fromMs, toMs, [&](const StoredRow& row) {
        const std::string line = format == ExportFormat::Csv ? CsvLine(row) : JsonLine(row);
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
    }, error);
}

int RunHistoryCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      int64_t nowMs, const ConfiguredHistory& configured)
{
    static constexpr const char* kUsage =
        "usage: kestrin history [--ups NAME] [--from TIME] [--to TIME] [--csv | --json] [--history FILE] "
        "[--config FILE]";
    std::string from = "-1d", to = "now", path, configFile, ups;
    bool upsGiven = false;
    ExportFormat format = ExportFormat::Csv;
    bool csv = false, json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument and moves i past it. Returns false when the flag is the last
        // argument, which routes it to the error branch below.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == "--csv")
            csv = true;
        else if (a == "--json")
            json = true;
        else if (a == "--help") {
            // Returns at once, so arguments after --help are not checked.
            std::fprintf(out,
                         "%s\n  NAME: the UPS whose rows to print; needed where the history holds several\n"
                         "  TIME: %s\n  default range: the last day\n",
                         kUsage, kAcceptedTimes);
            return 0;
        } else if ((a == "--from" && value(from)) || (a == "--to" && value(to)) ||
                   (a == "--history" && value(path)) || (a == "--config" && value(configFile)))
            continue;
        else if (a == "--ups" && value(ups))
            upsGiven = true;
        else {
            // A value flag with nothing after it also lands here and is reported as missing its
            // value. A repeated flag never gets here; it just overwrites its earlier value.
            std::fprintf(err, "kestrin history: %s '%s'\n%s\n",
                         a.rfind("--", 0) == 0 && (a == "--from" || a == "--to" || a == "--history" || a == "--config" ||
                                                        a == "--ups")
                             ? "missing value after"
                             : "unknown argument",
                         a.c_str(), kUsage);
            return 2;
        }
    }
    if (csv && json) {
        std::fprintf(err, "kestrin history: --csv and --json exclude each other\n");
        return 2;
    }
    format = json ? ExportFormat::Json : ExportFormat::Csv;
    const auto fromMs = ParseTimeText(from, nowMs);
    const auto toMs = ParseTimeText(to, nowMs);
    for (const auto& [text, parsed, flag] :
         {std::tuple{from, fromMs, "--from"}, std::tuple{to, toMs, "--to"}}) {
        if (!parsed) {
            std::fprintf(err, "kestrin history: %s '%s' is not a time; accepted: %s\n", flag,
                         text.c_str(), kAcceptedTimes);
            return 2;
        }
    }
    if (*fromMs > *toMs) {
        std::fprintf(err, "kestrin history: --from %s is after --to %s\n", from.c_str(), to.c_str());
        return 2;
    }
    HistoryStore store;
    std::string error;
    // The monitor's own setting, so the export reads what the monitor writes.
    if (path.empty() && configured && !configured(configFile, path, error)) {
        std::fprintf(err, "kestrin history: %s\n", error.c_str());
        return 2;
    }
    if (path.empty())
        path = DefaultHistoryPath();
    // Read mode refuses a missing file, so a wrong path is an error rather than an empty export.
    if (!store.Open(path, HistoryStore::Mode::Read, error)) {
        std::fprintf(err, "kestrin history: %s\n", error.c_str());
        return 1;
    }
    // Which UPS: the one named, or the only one there is. A file of an older schema holds
    // one UPS's rows without its name, whatever --ups says.
    const std::vector<std::string> names = store.UpsNames();
    std::string listed;
    for (const std::string& n : names)
        listed += (listed.empty() ? "" : ", ") + n;
    // A file of an older schema accepts any name here, since it holds a single unnamed UPS.
    if (upsGiven && !store.ChooseUps(ups, error)) {
        std::fprintf(err, "kestrin history: %s\n", error.c_str());
        return 2;
    }
    // A file with one UPS needs no name: opening it already chose the lowest id.
    if (!upsGiven && names.size() > 1) {
        std::fprintf(err, "kestrin history: %s holds the rows of several UPSes; name one with --ups: %s\n",
                     path.c_str(), listed.c_str());
        return 2;
    }
    if (!ExportRange(store, *fromMs, *toMs, format, out, error)) {
        std::fprintf(err, "kestrin history: %s\n", error.c_str());
        return 1;
    }
    // A write error that only shows when the buffer is flushed still gives exit status 1.
    return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace kestrin::history
