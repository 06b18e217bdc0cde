#pragma once
// The UPS as a Prometheus scrape: the text format 0.0.4 or OpenMetrics 1.0, from the same
// snapshots every face reads. No sockets here: the HTTP face hands over the snapshots and
// sends back the text.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ups_readings.h"

namespace kestrin::http {

enum class MetricsFormat { Prometheus, OpenMetrics };

const char* MetricsContentType(MetricsFormat format);

// OpenMetrics when the scraper prefers it (by q-value) over the text format; the text format
// for anything else, an empty header included.
MetricsFormat MetricsFormatFor(std::string_view acceptHeader);

// One family per metric name, each UPS a set of label values within it.
std::string RenderMetrics(const std::vector<std::shared_ptr<const kestrin::UpsReadings>>& ups, MetricsFormat format);

}  // namespace kestrin::http
