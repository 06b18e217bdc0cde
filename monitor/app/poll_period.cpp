/*
 * Judges --poll-ms against the source once the options are merged. A simulator or NUT source
 * accepts any period. A serial period below SerialSource::kShortestPollMs is refused with the
 * frame length and line speed in the message. That message is prefixed with the file and line when
 * a settings file gave the period.
 */
#include "poll_period.h"

#include "core/monitor_driver.h"
#include "sources/serial/serial_source.h"

namespace kestrin {

std::string RefusedPollPeriod(const Options& options, const std::string& section)
{
    if (options.Has("--simulate") || options.Has("--nut"))
        return {};
    // A missing --poll-ms is judged as the driver's default period, so a default below the serial
    // limit would be refused too.
    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    constexpr int shortest = SerialSource::kShortestPollMs;
    if (pollMs >= shortest)
        return {};
    const std::string value = options.Value("--poll-ms");
    const std::string why =
        "is shorter than one reply from the UPS: " + std::to_string(kFrameLength) + " bytes at " +
        std::to_string(kLineBitsPerSecond) + " bit/s take " + std::to_string(shortest) +
        " ms, and each poll would throw the last reply away before it is whole; give " +
        std::to_string(shortest) + " ms or more (--simulate and --nut take shorter periods)";
    const std::string where = options.Origin("--poll-ms");
    // From the command line the message names the option; from a file it starts with "FILE:LINE: "
    // and quotes the key as a file writes it.
    if (where.empty())
        return (section.empty() ? "" : section + ": ") + "option --poll-ms " + value + " " + why;
    return where + ": " + (section.empty() ? "" : section + ": ") + "'poll-ms = " + value + "' " + why;
}

}  // namespace kestrin
