// Arbitrary bytes as a scraper's Accept header and as the names the settings give the UPS: the
// header never breaks the choice of format, and no name can add or end a line of the scrape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/metrics_text.h"

namespace {

std::shared_ptr<const kestrin::UpsReadings> Ups(std::string name, std::string location)
{
    auto r = std::make_shared<kestrin::UpsReadings>();
    r->commOk = r->inputOk = r->outOk = r->battOk = r->loadOk = r->tempOk = true;
    r->identity.name = std::move(name);
    r->identity.location = std::move(location);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestrin::http;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MetricsFormat format = MetricsFormatFor(text);
    // OpenMetrics only when the header names it.
    if (format == MetricsFormat::OpenMetrics) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("application/openmetrics-text") == std::string::npos)
            __builtin_trap();
    }
    const std::string half(text.substr(0, size / 2)), rest(text.substr(size / 2));
    static const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    static const long plain[] = {lines(RenderMetrics({Ups("ups", "")}, MetricsFormat::Prometheus)),
                                 lines(RenderMetrics({Ups("ups", "")}, MetricsFormat::OpenMetrics))};
    if (lines(RenderMetrics({Ups(half, rest)}, format)) != plain[format == MetricsFormat::OpenMetrics ? 1 : 0])
        __builtin_trap();
    return 0;
}
