#pragma once

#include <quorvel/variant.h>

#include <QJsonArray>
#include <QVariant>

#include <optional>

namespace quorvel::widgets {

// A Qt value handed to the control keeps its own kind (a double goes as R8, an int as I4), so
// the control's ordinary conversions decide rounding and overflow exactly as for any other host.
// Kinds the controls have no notion of give nullopt.
std::optional<Variant> ToControlValue(const QVariant &value);

// The same, coerced to a declared member type ("String", "Boolean", "Integer", "Long", "Single",
// "Double", "Variant"), for by-reference event arguments the handler wrote. nullopt when the
// value does not fit the type.
std::optional<Variant> ToControlValueAs(const QVariant &value, const QString &declaredType);

// After an event handler ran: each parameter the interface declares by reference (params as the
// type library lists them) takes the handler's answer, coerced to its declared type. Other
// arguments, and answers that do not fit their type, leave the control's values as raised.
void WriteBackByReference(const QJsonArray &params, const QVariantList &answers, Variant *args, int argc);

// Integers as int, R4 as float, R8 as double, records as a map of their fields, Empty and the
// empty object reference as an invalid QVariant.
QVariant ToQtValue(const Variant &value);

}  // namespace quorvel::widgets
