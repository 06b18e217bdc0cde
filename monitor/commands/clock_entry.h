#pragma once

#include <QString>
#include <optional>

namespace kestrin {

// What the operator sees when the entry under "设置时间格式:00:00:00" is not a time.
inline const QString kWrongEntryMessage = QStringLiteral("你所输入的不是时间格式,请重试!");
inline const QString kWrongEntryTitle = QStringLiteral("Wrong");

// Reads "HH:MM:SS" (00:00:00 to 23:59:59, surrounding blanks allowed) as seconds after
// midnight. Only the caption's own form is taken: a shutdown cuts the load, so a text that a
// lenient parser would guess at must be entered again instead.
std::optional<int> ParseClockEntry(const QString& text);

} // namespace kestrin
