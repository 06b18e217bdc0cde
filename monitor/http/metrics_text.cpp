#include "metrics_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/vocabulary.h"

namespace kestrin::http {

namespace {

using Snapshots = std::vector<std::shared_ptr<const kestrin::UpsReadings>>;

// The unit suffixes our names end in: OpenMetrics wants the unit said once more, and a family
// whose name ends in none has no unit line.
constexpr std::string_view kUnits[] = {"volts", "hertz", "ratio", "seconds", "coulombs", "volt_amperes"};

std::string_view UnitOf(std::string_view family)
{
    for (std::string_view unit : kUnits)
        if (family.size() > unit.size() && family.ends_with(unit) && family[family.size() - unit.size() - 1] == '_')
            return unit;
    return {};
}

void AppendNumber(std::string& out, double v)
{
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc() ? end : buf);
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8Length(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F) || (c == 0xF0 && byte(1) < 0x90) ||
        (c == 0xF4 && byte(1) > 0x8F))
        return 0;
    return n;
}

// Both formats escape a label value the same way; the text format's HELP leaves quotes alone.
// A byte that is not UTF-8 (a settings file in another encoding) becomes U+FFFD: Prometheus
// refuses a whole scrape over one such label value.
void AppendEscaped(std::string& out, std::string_view text, bool quotes)
{
    while (!text.empty()) {
        const std::size_t n = Utf8Length(text);
        if (n != 1) {
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                text.remove_prefix(1);
            } else {
                out += text.substr(0, n);
                text.remove_prefix(n);
            }
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '"':
            out += quotes ? "\\\"" : "\"";
            break;
        default: out += c;
        }
    }
}

struct Label {
    std::string_view name;
    std::string_view value;
};

void AppendSample(std::string& out, std::string_view name, const UpsReadings& r, std::initializer_list<Label> labels, double value)
{
    out += name;
    out += "{ups=\"";
    AppendEscaped(out, r.identity.name, true);
    out += '"';
    for (const Label& l : labels) {
        if (l.name.empty())
            continue;
        out += ',';
        out += l.name;
        out += "=\"";
        AppendEscaped(out, l.value, true);
        out += '"';
    }
    out += "} ";
    AppendNumber(out, value);
    out += '\n';
}

enum class Type { Gauge, Counter, Info };

// The family's metadata. OpenMetrics names a counter's family without _total and an info
// family without _info, and says the unit; the text format names the family as its samples.
void AppendHeader(std::string& out, std::string_view sampleName, Type type, std::string_view help, MetricsFormat format)
{
    const bool om = format == MetricsFormat::OpenMetrics;
    std::string_view family = sampleName;
    const char* typeName = "gauge";
    switch (type) {
    case Type::Gauge: break;
    case Type::Counter:
        typeName = "counter";
        if (om && family.ends_with("_total"))
            family.remove_suffix(6);
        break;
    case Type::Info:
        typeName = om ? "info" : "gauge";
        if (om && family.ends_with("_info"))
            family.remove_suffix(5);
        break;
    }
    out += "# HELP ";
    out += family;
    out += ' ';
    AppendEscaped(out, help, om);
    out += "\n# TYPE ";
    out += family;
    out += ' ';
    out += typeName;
    out += '\n';
    if (om) {
        if (const std::string_view unit = UnitOf(family); !unit.empty()) {
            out += "# UNIT ";
            out += family;
            out += ' ';
            out += unit;
            out += '\n';
        }
    }
}

// The variable's value as the metric wants it: a percentage becomes a ratio. Dividing keeps
// 37 % at 0.37 where multiplying by 0.01 would print 0.37000000000000005.
double MetricValue(const Variable& v, const UpsReadings& r)
{
    const std::string text = v.value(r);
    double value = std::strtod(text.c_str(), nullptr);
    if (v.metric.scale > 0 && v.metric.scale < 1)
        return value / std::round(1 / v.metric.scale);
    return value * v.metric.scale;
}

void AppendReadingFamilies(std::string& out, const Snapshots& ups, MetricsFormat format)
{
    const auto& variables = Variables();
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const std::string_view family = variables[i].metric.family;
        if (family.empty())
            continue;
        // Written at the family's first variable, with every variable of it, UPS by UPS.
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j)
            seen = variables[j].metric.family == family;
        if (seen)
            continue;
        bool headed = false;
        for (const auto& r : ups) {
            // Out of contact nothing is current: the last values are no reading.
            if (!r->commOk)
                continue;
            for (std::size_t j = i; j < variables.size(); ++j) {
                const Variable& v = variables[j];
                if (v.metric.family != family || !Supplied(v, *r))
                    continue;
                if (!headed) {
                    AppendHeader(out, family, Type::Gauge, v.metric.help, format);
                    headed = true;
                }
                AppendSample(out, family, *r, {{v.metric.labelName, v.metric.labelValue}}, MetricValue(v, *r));
            }
        }
    }
}

void AppendStatus(std::string& out, const Snapshots& ups, MetricsFormat format)
{
    bool headed = false;
    for (const auto& r : ups) {
        // The flags are the UPS's word too: out of contact, nobody knows them.
        if (!r->commOk)
            continue;
        // A gauge in OpenMetrics too: a state set's label must bear the family's own name, and
        // alert rules and dashboards read the flag label whichever format was scraped.
        if (!headed) {
            AppendHeader(out, kStatusMetric, Type::Gauge, kStatusMetricHelp, format);
            headed = true;
        }
        for (const StatusWord& w : StatusWords())
            AppendSample(out, kStatusMetric, *r, {{kStatusMetricLabel, w.word}}, w.raised(*r) ? 1 : 0);
    }
}

void AppendInfo(std::string& out, const Snapshots& ups, MetricsFormat format)
{
    if (ups.empty())
        return;
    AppendHeader(out, kInfoMetric, Type::Info, kInfoMetricHelp, format);
    for (const auto& r : ups) {
        const UpsIdentity& id = r->identity;
        AppendSample(out, kInfoMetric, *r,
                     {{"mfr", id.mfr}, {"model", id.model}, {"serial", id.serial}, {"location", id.location}}, 1);
    }
}

void AppendMonitorMetrics(std::string& out, const Snapshots& ups, MetricsFormat format)
{
    if (ups.empty())
        return;
    for (const MonitorMetric& m : MonitorMetrics()) {
        AppendHeader(out, m.family, m.type == MetricType::Counter ? Type::Counter : Type::Gauge, m.help, format);
        for (const auto& r : ups)
            AppendSample(out, m.family, *r, {}, m.value(*r));
    }
}

// The q-value of a media range's parameters, 1 when none is given; a malformed one counts as 0
// so that a garbled preference never wins.
double QualityOf(std::string_view params)
{
    while (!params.empty()) {
        const auto semi = params.find(';');
        std::string_view param = params.substr(0, semi);
        params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
        while (!param.empty() && (param.front() == ' ' || param.front() == '\t'))
            param.remove_prefix(1);
        if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param.find('=') == std::string_view::npos)
            continue;
        std::string_view key = param.substr(0, param.find('='));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        if (key.size() != 1)
            continue;
        std::string_view value = param.substr(param.find('=') + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        double q = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
        if (ec != std::errc() || end != value.data() + value.size() || !(q >= 0) || q > 1)
            return 0;
        return q;
    }
    return 1;
}

bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

const char* MetricsContentType(MetricsFormat format)
{
    return format == MetricsFormat::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                : "text/plain; version=0.0.4; charset=utf-8";
}

MetricsFormat MetricsFormatFor(std::string_view accept)
{
    // The best q each format gets, from its own media range or a wildcard that covers it;
    // the text format is what a scraper gets when it states no preference at all.
    double openMetrics = -1, openMetricsWild = -1, text = -1, textWild = -1;
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        const auto semi = range.find(';');
        std::string_view type = range.substr(0, semi);
        const std::string_view params = semi == std::string_view::npos ? std::string_view{} : range.substr(semi + 1);
        while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
            type.remove_prefix(1);
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
            type.remove_suffix(1);
        const double q = QualityOf(params);
        if (SameWord(type, "application/openmetrics-text"))
            openMetrics = std::max(openMetrics, q);
        else if (SameWord(type, "text/plain"))
            text = std::max(text, q);
        else if (SameWord(type, "*/*")) {
            openMetricsWild = std::max(openMetricsWild, q);
            textWild = std::max(textWild, q);
        } else if (SameWord(type, "text/*"))
            textWild = std::max(textWild, q);
        else if (SameWord(type, "application/*"))
            openMetricsWild = std::max(openMetricsWild, q);
    }
    // A specific range overrides a wildcard's q, as HTTP ranks them.
    const double om = openMetrics >= 0 ? openMetrics : openMetricsWild;
    const double plain = text >= 0 ? text : textWild;
    // Only an explicit ask brings OpenMetrics: a bare */* keeps the format every scraper reads.
    if (openMetrics > 0 && om >= plain)
        return MetricsFormat::OpenMetrics;
    return MetricsFormat::Prometheus;
}

std::string RenderMetrics(const Snapshots& ups, MetricsFormat format)
{
    std::string out;
    out.reserve(1024 + ups.size() * 4096);
    AppendReadingFamilies(out, ups, format);
    AppendStatus(out, ups, format);
    AppendMonitorMetrics(out, ups, format);
    AppendInfo(out, ups, format);
    if (format == MetricsFormat::OpenMetrics)
        out += "# EOF\n";
    return out;
}

}  // namespace kestrin::http
