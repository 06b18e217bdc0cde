/*
 * Turns the core's state into single-line JSON for standard output: log lines, any given object,
 * and full refreshes. With several UPSes, each line gets an "ups" key naming its UPS. Every
 * builder fills a QJsonObject and writes it through one compact serializer, so no result contains
 * a newline and each can be printed as one line.
 */
#include "headless_output.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

std::string StripLineEnd(const std::string& line)
{
    std::string out = line;
    // Removes any run of trailing CR and LF, so "text\r\n" becomes "text"; a line made only of
    // line ends becomes empty.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string JsonLogLine(const std::string& line, const std::string& ups)
{
    QJsonObject object;
    object["type"] = "log";
    if (!ups.empty())
        object["ups"] = Q(ups);
    object["line"] = Q(StripLineEnd(line));
    return Compact(object);
}

std::string JsonObjectLine(const QJsonObject& object, const std::string& ups)
{
    if (ups.empty())
        return Compact(object);
    // Works on a copy, so the caller's object is left as it was; an "ups" key already in it is
    // replaced.
    QJsonObject named = object;
    named["ups"] = Q(ups);
    return Compact(named);
}

std::string JsonRefresh(const DisplayValues& displays, const ViewState& view, const std::string& ups)
{
    QJsonObject object;
    object["type"] = "refresh";
    if (!ups.empty())
        object["ups"] = Q(ups);
    // The loops write into one object, so a later key of the same name replaces an earlier one;
    // for example, an indicator or caption sharing a readout's name wins.
    for (const auto& [name, value] : displays.readouts)
        object[Q(name)] = static_cast<double>(value);
    for (const auto& [name, value] : displays.bars)
        object[Q(name)] = value;
    for (const auto& [name, value] : displays.texts)
        object[Q(name)] = Q(value);
    // A reading the source lacks is null, so a reader never takes a 0 for a measurement.
    for (const std::string& name : displays.absent)
        object[Q(name)] = QJsonValue(QJsonValue::Null);
    for (const auto& [name, colour] : Indicators(view))
        object[Q(name)] = Q(IndicatorName(colour));
    for (const auto& [name, caption] : Captions(view))
        object[Q(name)] = Q(caption);
    object["Picture14"] = Q(view.Picture14);
    return Compact(object);
}

}  // namespace kestrin
