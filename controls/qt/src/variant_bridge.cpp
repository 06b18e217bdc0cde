/*
 * Converts values between Qt's QVariant and the control library's Variant. ToControlValue picks a
 * Variant kind from the QVariant's metatype. ToControlValueAs coerces that result to a declared
 * type name through the Variant's own conversions. WriteBackByReference uses it to copy an event
 * handler's answers into by-reference arguments. ToQtValue goes the other way and recurses into
 * records.
 */
#include "variant_bridge.h"

#include <quorvel/errors.h>

#include <QJsonObject>
#include <QVariantMap>

#include <limits>

namespace quorvel::widgets {

std::optional<Variant> ToControlValue(const QVariant &value) {
    // An invalid QVariant becomes the empty Variant rather than nullopt, so an empty answer still
    // counts as a value.
    if (!value.isValid()) return Variant();
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Variant::Bool(value.toBool());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    // Every integer type, signed or unsigned, goes through toLongLong. If ok is false, or the
    // value lies outside the int32 range, it goes as R8. For example, 1<<40 = 1099511627776 is
    // above 2147483647, so it becomes R8(1099511627776.0).
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // Beyond 32 bits the value still goes, as a double, so the control reports the overflow.
        if (ok && n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
            return Variant::I4(static_cast<int32_t>(n));
        return Variant::R8(value.toDouble());
    }
    case QMetaType::Float: return Variant::R4(value.toFloat());
    case QMetaType::Double: return Variant::R8(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar: return Variant::Str(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The bytes are copied one by one into a vector held by the Variant.
        return Variant::Bytes(ByteArray{0, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    // Any other metatype, such as QPoint or a list, gives nullopt.
    default: return std::nullopt;
    }
}

// The coercion starts from the natural kind. For example, QVariant 2.5 declared "String" becomes
// R8(2.5), whose toString gives "2.5". "Variant" or an unlisted name falls through and returns the
// natural value unchanged.
std::optional<Variant> ToControlValueAs(const QVariant &value, const QString &declaredType) {
    const auto natural = ToControlValue(value);
    if (!natural) return std::nullopt;
    try {
        if (declaredType == QLatin1String("String")) return Variant::Str(natural->toString());
        if (declaredType == QLatin1String("Boolean")) return Variant::Bool(natural->toBool());
        if (declaredType == QLatin1String("Integer")) return Variant::I2(natural->toI2());
        if (declaredType == QLatin1String("Long")) return Variant::I4(natural->toI4());
        if (declaredType == QLatin1String("Single")) return Variant::R4(natural->toR4());
        if (declaredType == QLatin1String("Double")) return Variant::R8(natural->toR8());
    } catch (const RuntimeError &) {
        return std::nullopt;
    }
    return natural;
}

void WriteBackByReference(const QJsonArray &params, const QVariantList &answers, Variant *args, int argc) {
    // The loop stops at the shortest of argc, params and answers, so it never indexes past any of
    // them.
    for (int i = 0; i < argc && i < params.size() && i < answers.size(); ++i) {
        const QJsonObject p = params.at(i).toObject();
        if (!p.value(QStringLiteral("byRef")).toBool()) continue;
        // args[i] is overwritten only when the coercion succeeds.
        if (const auto v = ToControlValueAs(answers.at(i), p.value(QStringLiteral("type")).toString())) args[i] = *v;
    }
}

QVariant ToQtValue(const Variant &value) {
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Object: return QVariant();
    case VarType::I2:
    // I2 is widened through toI4, so I2(-5) comes out as an int QVariant of -5.
    case VarType::I4: return QVariant(value.toI4());
    case VarType::R4: return QVariant(value.toR4());
    case VarType::R8: return QVariant(value.toR8());
    case VarType::Bool: return QVariant(value.toBool());
    case VarType::String: return QVariant(value.toString());
    case VarType::ByteArray: {
        const ByteArray bytes = value.toBytes();
        return QVariant(QByteArray(reinterpret_cast<const char *>(bytes.bytes.data()), qsizetype(bytes.bytes.size())));
    }
    case VarType::Record: {
        QVariantMap fields;
        // Only the fields are carried over, keyed by field name; each field is converted
        // recursively, so nested records become nested maps.
        for (const auto &[name, field] : value.toRecord().fields) fields.insert(name, ToQtValue(field));
        return fields;
    }
    }
    // Reached only for a VarType value the switch does not list.
    return QVariant();
}

}  // namespace quorvel::widgets
