#pragma once
// What the headless front end prints, as pure functions of the core's state.
#include <QJsonObject>

#include <string>

#include "core/display_values.h"
#include "core/view_state.h"

namespace kestrin {

// The log keeps CR LF; a line on standard output goes without it.
std::string StripLineEnd(const std::string& line);

// With several UPSes, `ups` names the line's UPS ("ups":"NAME"); empty for one.
std::string JsonLogLine(const std::string& line, const std::string& ups = {});
// Any object as one compact line.
std::string JsonObjectLine(const QJsonObject& object, const std::string& ups = {});
// Every value the window shows, keyed by its control names.
std::string JsonRefresh(const DisplayValues& displays, const ViewState& view, const std::string& ups = {});

}  // namespace kestrin
