/*
 * Keeps the documentation and the alert rules in step with the metric vocabulary. The first test
 * builds the Markdown metrics table from the vocabulary: one row per variable family, then a
 * status row, monitor metrics and the info metric. It compares that table with the block between
 * the markers in docs/prometheus.md and prints the expected table when they differ. The second
 * test renders a Prometheus scrape for one communicating UPS and checks that every metric selector
 * on each "expr:" line of the rules file names a series that scrape holds. Both tests find their
 * files through KESTRIN_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "core/vocabulary.h"
#include "http/metrics_text.h"

namespace kestrin::http {
namespace {

std::string Unit(std::string_view family)
{
    // Matches the suffixes in list order, either at the end of the name or just before "_total".
    // For example, a family ending "_volts" gives "volts" and one ending "_seconds_total" gives
    // "seconds". A name without any of these suffixes gives "".
    for (std::string_view unit : {"volts", "hertz", "ratio", "seconds", "coulombs", "volt_amperes"})
        if (family.ends_with("_" + std::string(unit)) || family.ends_with("_" + std::string(unit) + "_total"))
            return std::string(unit);
    return "";
}

// The table docs/prometheus.md must hold, from the vocabulary the renderer reads.
std::string ExpectedTable()
{
    std::ostringstream t;
    t << "| Metric | Type | Labels besides `ups` | Unit | NUT variable | Meaning |\n";
    t << "| --- | --- | --- | --- | --- | --- |\n";
    const auto& variables = Variables();
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const MetricForm& m = variables[i].metric;
        if (m.family.empty())
            continue;
        // Several variables can share a family. Only the first of them opens a row, and later
        // members are skipped here because the loop below has already gathered them.
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || variables[j].metric.family == m.family;
        if (seen)
            continue;
        std::string labels, names;
        // Gathers the label values and the NUT variable names of every member of the family,
        // starting from the first. The label name is always taken from the first member.
        for (std::size_t j = i; j < variables.size(); ++j) {
            if (variables[j].metric.family != m.family)
                continue;
            if (!m.labelName.empty())
                labels += (labels.empty() ? "`" + std::string(m.labelName) + "`: " : ", ") + std::string(variables[j].metric.labelValue);
            names += (names.empty() ? "" : ", ") + ("`" + std::string(variables[j].name) + "`");
        }
        // Every vocabulary variable is listed as a gauge. The unit comes from the family's name
        // suffix.
        t << "| `" << m.family << "` | gauge | " << labels << " | " << Unit(m.family) << " | " << names << " | " << m.help
          << " |\n";
    }
    std::string flags;
    for (const StatusWord& w : StatusWords())
        flags += (flags.empty() ? "`" + std::string(kStatusMetricLabel) + "`: " : ", ") + std::string(w.word);
    t << "| `" << kStatusMetric << "` | gauge | " << flags << " |  | `ups.status` | " << kStatusMetricHelp << " |\n";
    for (const MonitorMetric& m : MonitorMetrics())
        t << "| `" << m.family << "` | " << (m.type == MetricType::Counter ? "counter" : "gauge") << " |  | " << Unit(m.family)
          << " |  | " << m.help << " |\n";
    t << "| `" << kInfoMetric << "` | info | `mfr`, `model`, `serial`, `location` |  | `device.mfr`, `device.model`, "
      << "`device.serial`, `device.location` | " << kInfoMetricHelp << " |\n";
    return t.str();
}

TEST(MetricsDoc, TheManualsTableIsTheVocabularys)
{
    const char* source = std::getenv("KESTRIN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/docs/prometheus.md");
    ASSERT_TRUE(in) << "docs/prometheus.md is missing";
    std::stringstream doc;
    doc << in.rdbuf();
    const std::string text = doc.str();
    const std::string begin = "<!-- metrics table: begin -->\n", end = "<!-- metrics table: end -->";
    const auto from = text.find(begin), to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string expected = ExpectedTable();
    // Compares only the text between the begin marker's newline and the end marker, so the
    // surrounding prose may change freely.
    if (text.substr(from + begin.size(), to - from - begin.size()) != expected) {
        std::cout << expected;
        ADD_FAILURE() << "docs/prometheus.md's metrics table differs from the vocabulary; the table it should hold is above";
    }
}

// The rules' unit tests feed series written by hand; this holds the rules to the names and flag
// values a scrape really has.
TEST(MetricsDoc, TheAlertRulesSelectSeriesTheMonitorServes)
{
    const char* source = std::getenv("KESTRIN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/share/kestrin/prometheus/ups.rules.yml");
    ASSERT_TRUE(in);
    auto r = std::make_shared<UpsReadings>();
    r->commOk = true;
    const std::string scrape = RenderMetrics({r}, MetricsFormat::Prometheus);
    // Group 1 captures the metric name and group 3 the optional flag value. For example, a
    // selector name{flag="OB"} is looked up as name{ups="ups",flag="OB"} in the scrape.
    const std::regex metric(R"re((ups_[a-z_]+)(\{flag="([A-Z]+)"\})?)re");
    int exprs = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("expr:") == std::string::npos)
            continue;
        ++exprs;
        int found = 0;
        for (std::sregex_iterator m(line.begin(), line.end(), metric), end; m != end; ++m, ++found) {
            // The series is searched for with ups="ups" as its first label, so the closing brace
            // checked below means the flag is the only other label.
            std::string series = (*m)[1].str() + "{ups=\"ups\"";
            if ((*m)[3].matched)
                series += ",flag=\"" + (*m)[3].str() + "\"";
            EXPECT_NE(scrape.find(series + "}"), std::string::npos) << line << ": no series " << series << "}";
        }
        EXPECT_GT(found, 0) << line;
    }
    // The count of expressions found must be exactly six, so a rules file that gains or loses an
    // alert fails here.
    EXPECT_EQ(exprs, 6) << "one expression per alert";
}

}  // namespace
}  // namespace kestrin::http
