/*
 * Turns parsed options into the list of UPSes to watch, or into one message refusing what cannot
 * run. Without [ups] sections the whole option set is a single UPS. With sections, each section's
 * keys are filled from the process options, less --ups-name, and the section's name becomes its
 * --ups-name. Each UPS's poll period is then checked against its source, and the sum of power
 * values against min-supplies.
 */
#include "ups_sections.h"

#include <charconv>

#include "poll_period.h"

namespace kestrin {

namespace {

// The keys that choose where a UPS's readings come from; none may come from the command line when
// the file has sections.
constexpr std::string_view kSourceKeys[] = {"--port", "--simulate", "--nut"};
constexpr std::string_view kUpsKeys[] = {
    "--port", "--simulate", "--nut", "--nut-user", "--nut-password-file", "--nut-tls", "--nut-ca",
    "--poll-ms", "--refresh-ms", "--ups-mfr", "--ups-model", "--ups-serial", "--ups-location",
    "--ups-firmware", "--power-value", "--on-battery-limit", "--nocomm-limit", "--shutdown-grace",
};

// An empty value gives the fallback, and so does text that from_chars cannot read from its start;
// '12abc' reads as 12.
int WholeNumber(const Options& options, const char* flag, int fallback)
{
    const std::string text = options.Value(flag);
    int n = fallback;
    if (!text.empty())
        std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

}  // namespace

bool IsUpsKey(std::string_view flag)
{
    for (std::string_view key : kUpsKeys)
        if (key == flag)
            return true;
    return false;
}

bool IsSourceKey(std::string_view flag)
{
    for (std::string_view key : kSourceKeys)
        if (key == flag)
            return true;
    return false;
}

std::string UpsKeyList()
{
    std::string list;
    // substr(2) drops the leading dashes, so '--port' is listed as 'port'.
    for (std::string_view key : kUpsKeys)
        list += (list.empty() ? "" : ", ") + std::string(key.substr(2));
    return list;
}

int MinSupplies(const Options& options) { return WholeNumber(options, "--min-supplies", 1); }
int PowerValue(const Options& upsOptions) { return WholeNumber(upsOptions, "--power-value", 1); }

std::variant<std::vector<UpsSettings>, std::string> UpsList(const Options& options)
{
    std::vector<UpsSettings> list;
    if (options.Sections().empty()) {
        list.push_back({options.Value("--ups-name", "ups"), options});
    } else {
        // The file's own keys outside sections were checked as it was read; what is left here
        // came from the command line.
        for (std::string_view key : kSourceKeys)
            if (options.Has(key))
                return "option " + std::string(key) + " cannot choose the source of UPSes that " +
                       options.Value("--config") + " names in [ups] sections; each section has its own";
        Options defaults = options;
        defaults.Erase("--ups-name");
        for (const UpsSection& section : options.Sections()) {
            // The section's keys go in first, and FillFrom only adds what the section left out, so
            // a section's 'poll-ms = 500' beats the process's 1000.
            UpsSettings ups{section.name, section.keys};
            ups.options.FillFrom(defaults);
            ups.options.Set("--ups-name", section.name);
            list.push_back(std::move(ups));
        }
    }
    int supplies = 0;
    for (const UpsSettings& ups : list) {
        // Refusals carry a section label such as '[ups b]' only when the file has sections.
        const std::string label = options.Sections().empty() ? std::string() : "[ups " + ups.name + "]";
        // The first UPS whose period is refused ends the whole list with that message.
        if (std::string refused = RefusedPollPeriod(ups.options, label); !refused.empty())
            return refused;
        supplies += PowerValue(ups.options);
    }
    // Asking for more than there are would shut the host down at the first critical UPS, or
    // never protect it as the operator believes; say so before anything runs.
    const int least = MinSupplies(options);
    if (least > supplies) {
        const std::string where = options.Origin("--min-supplies");
        return (where.empty() ? std::string("option --min-supplies ") : where + ": 'min-supplies = ") +
               std::to_string(least) + (where.empty() ? "" : "'") +
               " is more than the power values of the UPSes add up to (" + std::to_string(supplies) +
               "); a computer that none of them feeds takes min-supplies = 0";
    }
    return list;
}

}  // namespace kestrin
