/*
 * Checks the text RenderMetrics produces from UPS readings in the Prometheus text format and in
 * OpenMetrics, and how MetricsFormatFor picks between the two from an Accept header. The Ups
 * helper builds a healthy reading that each case bends with a small lambda, and HasLine and
 * CountLines look for exact lines or line prefixes in the rendered text. The table-driven cases
 * run both formats on the same readings. Fleet puts all those cases into one scrape, which
 * promtool and the Python Prometheus client must then accept without complaint. Those two tests
 * skip when their tool is not installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/vocabulary.h"
#include "http/metrics_text.h"

namespace kestrin::http {
namespace {

// Returns a reading with every ok flag set and fixed figures, so a test starts from a UPS on line
// with all series present. `change`, when given, edits the reading before it becomes const. The
// expected lines follow from these figures: Io's 37 and 3 appear as output load ratios 0.37 and
// 0.03, and upsKva 30 appears as 30000 volt-amperes.
std::shared_ptr<const UpsReadings> Ups(std::string name, void (*change)(UpsReadings&) = nullptr)
{
    auto r = std::make_shared<UpsReadings>();
    r->commOk = r->inputOk = r->outOk = r->battOk = r->loadOk = r->tempOk = true;
    r->identity.name = std::move(name);
    r->BV = 400;
    r->BI = 12;
    r->Vi = {229, 230, 231};
    r->Vo = {220, 221, 219};
    r->Io = {37, 50, 3};
    r->Fi = {50, 50, 50};
    r->Fo = {50, 50, 50};
    r->battAh = 100;
    r->upsKva = 30;
    r->transfersToBattery = 2;
    r->secondsOnBattery = 12.5;
    // A null `change` keeps the healthy defaults unchanged.
    if (change)
        change(*r);
    return r;
}

// Compares whole lines only. getline strips the newline, so `line` must be given without one.
bool HasLine(const std::string& text, std::string_view line)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}

// Every sample line that starts with `prefix`.
int CountLines(const std::string& text, std::string_view prefix)
{
    // A prefix can also match comment lines, so callers pass a family name followed by `{` when
    // they want to count samples only.
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l.starts_with(prefix) ? 1 : 0;
    return n;
}

// With one healthy UPS, each listed sample, label set and scaled value must appear verbatim, along
// with the TYPE lines that mark counters and gauges.
TEST(Metrics, ServesEveryVariableByItsMetricNameWithLabelAndScale)
{
    const std::string text = RenderMetrics({Ups("ups")}, MetricsFormat::Prometheus);
    for (const char* line : {
             "ups_input_voltage_volts{ups=\"ups\",line=\"L1-N\"} 229",
             "ups_input_voltage_volts{ups=\"ups\",line=\"L3-N\"} 231",
             "ups_output_voltage_volts{ups=\"ups\",line=\"L2-N\"} 221",
             "ups_battery_voltage_volts{ups=\"ups\"} 400",
             "ups_input_frequency_hertz{ups=\"ups\"} 50",
             "ups_output_frequency_hertz{ups=\"ups\"} 50",
             "ups_output_load_ratio{ups=\"ups\",line=\"L1\"} 0.37",
             "ups_output_load_ratio{ups=\"ups\",line=\"L3\"} 0.03",
             "ups_load_ratio{ups=\"ups\"} 0.5",
             "ups_battery_charge_ratio{ups=\"ups\"} 0.99",
             "ups_power_nominal_volt_amperes{ups=\"ups\"} 30000",
             "ups_communicating{ups=\"ups\"} 1",
             "ups_battery_transfers_total{ups=\"ups\"} 2",
             "ups_on_battery_seconds_total{ups=\"ups\"} 12.5",
             "ups_host_shutdown_pending{ups=\"ups\"} 0",
             "ups_status{ups=\"ups\",flag=\"OL\"} 1",
             "ups_status{ups=\"ups\",flag=\"OB\"} 0",
             "ups_info{ups=\"ups\",mfr=\"\",model=\"\",serial=\"\",location=\"\"} 1",
             "# TYPE ups_battery_transfers_total counter",
             "# TYPE ups_output_load_ratio gauge",
         })
        EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    // Every variable with a metric form is served once per label value.
    for (const Variable& v : Variables()) {
        // Only variables that declare a metric family are checked. A family with a label name
        // gives one sample per phase, which is three here, and a family without one gives a single
        // sample.
        if (!v.metric.family.empty()) {
            EXPECT_EQ(CountLines(text, std::string(v.metric.family) + "{"), std::string(v.metric.labelName).empty() ? 1 : 3)
                << v.name;
        }
    }
    // ups_status has one sample per status word, each labelled by its flag, whether the flag is
    // set or not.
    EXPECT_EQ(CountLines(text, "ups_status{"), static_cast<int>(StatusWords().size()));
    // The Prometheus text format has no end marker; only OpenMetrics output ends with # EOF.
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
}

// Each case lists lines that must appear exactly and prefixes that must not appear at all. Every
// case is run in both formats.
TEST(Metrics, CasesFromATableOfReadings)
{
    const struct {
        const char* what;
        std::vector<std::shared_ptr<const UpsReadings>> ups;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"communication lost: no reading and no flag, yet the monitor's own series stay",
         {Ups("ups", [](UpsReadings& r) { r.commOk = false; })},
         {"ups_communicating{ups=\"ups\"} 0", "ups_battery_transfers_total{ups=\"ups\"} 2",
          "ups_info{ups=\"ups\",mfr=\"\",model=\"\",serial=\"\",location=\"\"} 1"},
         {"ups_input_voltage_volts", "ups_battery_voltage_volts", "ups_status", "ups_battery_voltage_nominal_volts",
          "ups_load_ratio"}},
        {"a NUT upstream without phase C's load or the battery voltage",
         {Ups("ups",
              [](UpsReadings& r) {
                  // Clearing bits in `present` marks those readings as unavailable. The output
                  // must then omit the phase load sample, the battery voltage and the figures
                  // listed under absent, while the other phases and the status flags remain.
                  r.present &= ~(ReadingBit(ReadingId::Io2) | ReadingBit(ReadingId::BV) | ReadingBit(ReadingId::FixedFigures));
              })},
         {"ups_output_load_ratio{ups=\"ups\",line=\"L2\"} 0.5", "ups_status{ups=\"ups\",flag=\"OL\"} 1"},
         {"ups_output_load_ratio{ups=\"ups\",line=\"L3\"}", "ups_battery_voltage_volts{", "ups_battery_charge_ratio{",
          "ups_battery_voltage_nominal_volts{"}},
        {"forced shutdown on battery with the battery low",
         {Ups("ups",
              [](UpsReadings& r) {
                  // Forced shutdown with the input and the battery both failing must raise FSD,
                  // OB, LB and ALARM, drop OL, and report a host shutdown as pending.
                  r.forcedShutdown = true;
                  r.inputOk = false;
                  r.battOk = false;
              })},
         {"ups_status{ups=\"ups\",flag=\"FSD\"} 1", "ups_status{ups=\"ups\",flag=\"OB\"} 1",
          "ups_status{ups=\"ups\",flag=\"OL\"} 0", "ups_status{ups=\"ups\",flag=\"LB\"} 1",
          "ups_status{ups=\"ups\",flag=\"ALARM\"} 1", "ups_host_shutdown_pending{ups=\"ups\"} 1"},
         {}},
        {"the policy counting down",
         {Ups("ups", [](UpsReadings& r) { r.hostShutdownPending = true; })},
         {"ups_host_shutdown_pending{ups=\"ups\"} 1", "ups_status{ups=\"ups\",flag=\"FSD\"} 0"},
         {}},
        {"a settings file in Latin-1: Prometheus would refuse the scrape over invalid UTF-8",
         {Ups("caf\xe9", [](UpsReadings& r) { r.identity.location = "Salle \xc3\xa9t\xc3\xa9 \xed\xa0\x80 \xf0\x9f\x94\x8b"; })},
         {"ups_info{ups=\"caf\xef\xbf\xbd\",mfr=\"\",model=\"\",serial=\"\",location=\"Salle \xc3\xa9t\xc3\xa9 "
          "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xf0\x9f\x94\x8b\"} 1"},
         {}},
        {"labels that need escapes",
         {Ups("a\"b\\c\nd",
              [](UpsReadings& r) {
                  r.identity.mfr = "Acme \"Power\"";
                  r.identity.location = "Rack 3\\Row\n2";
              })},
         {R"(ups_communicating{ups="a\"b\\c\nd"} 1)",
          R"(ups_info{ups="a\"b\\c\nd",mfr="Acme \"Power\"",model="",serial="",location="Rack 3\\Row\n2"} 1)"},
         {}},
    };
    // The same expectations hold in both formats, because the cases check only sample lines and
    // not the metadata lines, where the formats differ.
    for (const auto& c : cases) {
        for (MetricsFormat format : {MetricsFormat::Prometheus, MetricsFormat::OpenMetrics}) {
            const std::string text = RenderMetrics(c.ups, format);
            for (const auto& line : c.present)
                EXPECT_TRUE(HasLine(text, line)) << c.what << ": missing " << line << "\n" << text;
            for (const auto& prefix : c.absent)
                EXPECT_EQ(CountLines(text, prefix), 0) << c.what << ": " << prefix << " is no reading\n" << text;
        }
    }
}

// Two UPSes share each family, so there is one TYPE line per family and the samples are told apart
// by the ups label. The UPS that lost communication contributes none of its readings.
TEST(Metrics, SeveralUpsesAreLabelValuesOfOneFamily)
{
    const std::string text =
        RenderMetrics({Ups("left"), Ups("right", [](UpsReadings& r) { r.commOk = false; })}, MetricsFormat::Prometheus);
    EXPECT_EQ(CountLines(text, "# TYPE ups_communicating "), 1);
    EXPECT_EQ(CountLines(text, "# TYPE ups_input_voltage_volts "), 1);
    EXPECT_TRUE(HasLine(text, "ups_communicating{ups=\"left\"} 1"));
    EXPECT_TRUE(HasLine(text, "ups_communicating{ups=\"right\"} 0"));
    EXPECT_EQ(CountLines(text, "ups_input_voltage_volts{ups=\"left\""), 3);
    EXPECT_EQ(CountLines(text, "ups_input_voltage_volts{ups=\"right\""), 0);
    // The families' samples stay together: a parser sees each name's TYPE before all its samples.
    std::istringstream in(text);
    std::string current;
    std::vector<std::string> done;
    for (std::string l; std::getline(in, l);) {
        if (!l.starts_with("# TYPE "))
            continue;
        // Takes the family name between "# TYPE " (7 characters) and the next space. A name seen
        // twice means a family was split into two separate blocks.
        const std::string name = l.substr(7, l.find(' ', 7) - 7);
        EXPECT_EQ(std::count(done.begin(), done.end(), name), 0) << name << " written twice";
        done.push_back(name);
    }
    // With no UPS at all, the OpenMetrics output is the end marker alone.
    const std::string none = RenderMetrics({}, MetricsFormat::OpenMetrics);
    EXPECT_EQ(none, "# EOF\n");
}

// OpenMetrics names a counter family without the _total suffix that its samples keep. It adds a
// UNIT line for each family with a unit, types ups_status as a gauge, and declares the identity
// family as info under the name ups.
TEST(Metrics, OpenMetricsNamesFamiliesAndUnitsItsOwnWay)
{
    const std::string text = RenderMetrics({Ups("ups")}, MetricsFormat::OpenMetrics);
    for (const char* line : {
             "# TYPE ups_battery_transfers counter",
             "ups_battery_transfers_total{ups=\"ups\"} 2",
             "# TYPE ups_on_battery_seconds counter",
             "# UNIT ups_on_battery_seconds seconds",
             "# TYPE ups_status gauge",
             "# TYPE ups info",
             "# UNIT ups_input_voltage_volts volts",
             "# UNIT ups_output_load_ratio ratio",
             "# UNIT ups_input_frequency_hertz hertz",
         })
        EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    // The end marker must be the last line, preceded by a newline.
    EXPECT_TRUE(text.ends_with("\n# EOF\n"));
    // ups_communicating has no unit, so it gets no UNIT line.
    EXPECT_EQ(CountLines(text, "# UNIT ups_communicating"), 0);
}

TEST(Metrics, FormatFollowsTheScrapersPreference)
{
    const struct {
        const char* accept;
        MetricsFormat expected;
    } cases[] = {
        {"", MetricsFormat::Prometheus},
        {"*/*", MetricsFormat::Prometheus},
        {"text/plain;version=0.0.4", MetricsFormat::Prometheus},
        {"application/openmetrics-text", MetricsFormat::OpenMetrics},
        {"Application/OpenMetrics-Text; version=1.0.0", MetricsFormat::OpenMetrics},
        // What Prometheus sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         MetricsFormat::OpenMetrics},
        {"text/plain;version=0.0.4;q=0.9, application/openmetrics-text;q=0.5", MetricsFormat::Prometheus},
        {"application/openmetrics-text;q=0", MetricsFormat::Prometheus},
        {"application/openmetrics-text; q=0.3, */*;q=0.2", MetricsFormat::OpenMetrics},
        {"application/openmetrics-text;q=0.3, text/*;q=0.4", MetricsFormat::Prometheus},
        {"application/openmetrics-text;q=banana", MetricsFormat::Prometheus},
        {"application/openmetrics-text;q=7", MetricsFormat::Prometheus},
        {"application/openmetrics-textual", MetricsFormat::Prometheus},
        {",,;;,", MetricsFormat::Prometheus},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetricsFormatFor(c.accept), c.expected) << c.accept;
    // Each format has its own Content-Type, and both declare UTF-8.
    EXPECT_STREQ(MetricsContentType(MetricsFormat::Prometheus), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_STREQ(MetricsContentType(MetricsFormat::OpenMetrics), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

// The scrapes the parsers read: every case above at once, as one scrape of several UPSes.
std::vector<std::shared_ptr<const UpsReadings>> Fleet()
{
    // The names and identity fields include quotes, backslashes, newlines and bytes that are not
    // valid UTF-8, so the parsers meet escaping and invalid input in the same scrape.
    return {
        Ups("main"),
        Ups("lost", [](UpsReadings& r) { r.commOk = false; }),
        Ups("upstream", [](UpsReadings& r) { r.present &= ~(ReadingBit(ReadingId::Io2) | ReadingBit(ReadingId::BV)); }),
        Ups("fsd",
            [](UpsReadings& r) {
                r.forcedShutdown = true;
                r.inputOk = false;
            }),
        Ups("odd\"name\\\n", [](UpsReadings& r) { r.identity.mfr = "A \"B\" \\ C\nD"; }),
        Ups("caf\xe9", [](UpsReadings& r) { r.identity.location = "\xed\xa0\x80 \xf0\x9f\x94\x8b"; }),
    };
}

// Holds the raw value std::system returned and everything the command wrote to stdout and stderr.
struct Outcome {
    int status;
    std::string output;
};

// Runs `command` with `input` on its standard input; everything it prints comes back.
Outcome RunWithInput(const std::string& command, const std::string& input)
{
    // mkstemp fills in the XXXXXX in place and creates the file, which gives a unique name. The
    // descriptor is closed because the input is written through an ofstream instead.
    char inPath[] = "/tmp/kestrin-metrics-XXXXXX";
    const int fd = mkstemp(inPath);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(inPath, std::ios::binary) << input;
    const std::string outPath = std::string(inPath) + ".out";
    // The shell feeds the file to the command and sends both output streams to the `.out` file.
    // Callers compare the status with 0, which on POSIX means the command exited with code zero.
    const int status = std::system((command + " < " + inPath + " > " + outPath + " 2>&1").c_str());
    std::ifstream out(outPath);
    std::stringstream text;
    text << out.rdbuf();
    // Both temporary files are removed before returning, whatever the command did.
    std::remove(inPath);
    std::remove(outPath.c_str());
    return {status, text.str()};
}

// A tool counts as available when the probe command exits with zero; its output is discarded.
bool Available(const char* command) { return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

// promtool check metrics must exit with zero and print nothing, so any lint warning fails the
// test.
TEST(Metrics, PromtoolFindsNothingToSayAboutTheTextFormat)
{
    if (!Available("promtool --version"))
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package)";
    const Outcome run = RunWithInput("promtool check metrics", RenderMetrics(Fleet(), MetricsFormat::Prometheus));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "") << "promtool's complaints";
}

// promtool reads only the text format (it refuses OpenMetrics' own types), so OpenMetrics goes
// to the strict parser of Debian's Prometheus client library.
TEST(Metrics, AStrictOpenMetricsParserReadsEverySample)
{
    if (!Available("/usr/bin/python3 -c 'import prometheus_client.openmetrics.parser'"))
        GTEST_SKIP() << "python3-prometheus-client is not installed";
    const std::string text = RenderMetrics(Fleet(), MetricsFormat::OpenMetrics);
    const Outcome run = RunWithInput("/usr/bin/python3 -c '"
                                 "import sys\n"
                                 "from prometheus_client.openmetrics.parser import text_string_to_metric_families as p\n"
                                 "print(sum(len(f.samples) for f in p(sys.stdin.read())))'",
                                 text);
    // A parse error makes the script exit nonzero, which stops the test here with the parser's
    // message.
    ASSERT_EQ(run.status, 0) << run.output;
    // Sample lines start with ups_ and metadata lines start with #, so counting the ups_ lines
    // gives the number of samples the parser should report.
    int samples = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        samples += l.starts_with("ups_") ? 1 : 0;
    // Python's print adds a newline after the count.
    EXPECT_EQ(run.output, std::to_string(samples) + "\n");
}

}  // namespace
}  // namespace kestrin::http
