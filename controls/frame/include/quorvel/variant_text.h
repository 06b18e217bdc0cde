#pragma once

// A readable one-line notation for values that keeps each value's kind and exact
// value: "I2 -5", "R4 12.34", "Bool True", "Str \"温度\"", "Bytes 0 [3e 0d]",
// "Record TypFlag { CommOk = Bool True; OutOk = Bool False }", "Empty", "Nothing".
// Floats are written in their shortest form that reads back bit for bit.

#include <quorvel/variant.h>

#include <QString>
#include <QStringView>

#include <optional>

namespace quorvel {

QString FormatVariantText(const Variant &value);
QString QuoteText(const QString &text);  // "..." with \" \\ \n \r \t \uXXXX escapes

// Reads one value starting at pos and leaves pos after it. On failure returns
// nothing and says why in *error (pos then points at the fault).
std::optional<Variant> ParseVariantText(QStringView text, qsizetype &pos, QString *error);
// Reads a quoted string at pos (after optional blanks).
std::optional<QString> ParseQuotedText(QStringView text, qsizetype &pos, QString *error);
// The whole text must be one value, blanks around it allowed.
std::optional<Variant> ParseVariantText(QStringView text, QString *error);

}  // namespace quorvel
