/*
 * Implements a tagged value that holds nothing, a number of one of four widths, a flag, a string,
 * a byte array, a record or an empty object, with conversions that throw RuntimeError with the
 * type-mismatch or overflow number when a value cannot be converted. Integers and flags live in
 * int_, reals in real_, text in str_, and byte arrays and records sit behind shared pointers to
 * const data, so copies share the payload. Equality requires the same type, while
 * sameAfterConversion compares across types.
 */
#include <quorvel/errors.h>
#include <quorvel/variant.h>
#include <quorvel/variant_text.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

[[noreturn]] void Mismatch() { throw RuntimeError(err::TypeMismatch); }
[[noreturn]] void Overflow() { throw RuntimeError(err::Overflow); }

// Halves go to the even neighbour, as every integer conversion of the platform does.
double RoundToInteger(double v, double lo, double hi) {
    if (!std::isfinite(v)) Overflow();
    // With this rounding 2.5 gives 2 and 3.5 gives 4; 32767.5 rounds to 32768 and so overflows an
    // I2.
    const double r = std::nearbyint(v);
    if (r < lo || r > hi) Overflow();
    return r;
}

// Blanks around the text are ignored, an empty or blank text is a type mismatch, and the words
// True and False in any case give -1 and 0; a non-finite result overflows.
double ParseNumber(const QString &s) {
    const QString t = s.trimmed();
    if (t.isEmpty()) Mismatch();
    bool ok = false;
    const double v = t.toDouble(&ok);  // C locale: the stored forms are locale-free
    if (!ok) {
        if (t.compare(u"True", Qt::CaseInsensitive) == 0) return -1;
        if (t.compare(u"False", Qt::CaseInsensitive) == 0) return 0;
        Mismatch();
    }
    if (!std::isfinite(v)) Overflow();
    return v;
}

// Non-finite values get spelled-out names; finite ones keep digits significant digits, so 0.1 with
// 15 gives "0.1" and 1e20 gives "1E+20".
QString FormatReal(double v, int digits) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", digits, v);
    return QString::fromLatin1(buf);
}

}  // namespace

// The names follow the kind words of the text form, so String is "Str", Object "Nothing" and
// ByteArray "Bytes"; a value outside the enum gives "?".
QString VarTypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return QStringLiteral("Empty");
    case VarType::I2: return QStringLiteral("I2");
    case VarType::I4: return QStringLiteral("I4");
    case VarType::R4: return QStringLiteral("R4");
    case VarType::R8: return QStringLiteral("R8");
    case VarType::String: return QStringLiteral("Str");
    case VarType::Object: return QStringLiteral("Nothing");
    case VarType::Bool: return QStringLiteral("Bool");
    case VarType::Record: return QStringLiteral("Record");
    case VarType::ByteArray: return QStringLiteral("Bytes");
    }
    return QStringLiteral("?");
}

// The first field with that name wins; nullptr when none matches.
const Variant *Record::field(const QString &name) const {
    for (const auto &f : fields)
        if (f.first == name) return &f.second;
    return nullptr;
}

bool operator==(const Record &a, const Record &b) { return a.typeName == b.typeName && a.fields == b.fields; }

Variant Variant::I2(int16_t v) {
    Variant r;
    r.type_ = VarType::I2;
    r.int_ = v;
    return r;
}
Variant Variant::I4(int32_t v) {
    Variant r;
    r.type_ = VarType::I4;
    r.int_ = v;
    return r;
}
Variant Variant::R4(float v) {
    Variant r;
    r.type_ = VarType::R4;
    r.real_ = v;
    return r;
}
Variant Variant::R8(double v) {
    Variant r;
    r.type_ = VarType::R8;
    r.real_ = v;
    return r;
}
// True is stored as -1, so converting it to any number gives -1 and not 1.
Variant Variant::Bool(bool v) {
    Variant r;
    r.type_ = VarType::Bool;
    r.int_ = v ? -1 : 0;
    return r;
}
Variant Variant::Str(QString v) {
    Variant r;
    r.type_ = VarType::String;
    r.str_ = std::move(v);
    return r;
}
// The payload is made const and shared, so copying the Variant does not copy the bytes.
Variant Variant::Bytes(ByteArray v) {
    Variant r;
    r.type_ = VarType::ByteArray;
    r.bytes_ = std::make_shared<const ByteArray>(std::move(v));
    return r;
}
Variant Variant::Rec(Record v) {
    Variant r;
    r.type_ = VarType::Record;
    r.record_ = std::make_shared<const Record>(std::move(v));
    return r;
}
Variant Variant::Nothing() {
    Variant r;
    r.type_ = VarType::Object;
    return r;
}

bool Variant::isNumeric() const {
    switch (type_) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Bool: return true;
    default: return false;
    }
}

// Empty reads as 0 and a string is parsed as a number; objects, byte arrays and records are a type
// mismatch.
double Variant::toR8() const {
    switch (type_) {
    case VarType::Empty: return 0;
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool: return int_;
    case VarType::R4:
    case VarType::R8: return real_;
    case VarType::String: return ParseNumber(str_);
    default: Mismatch();
    }
}

// I2 and Bool skip rounding; I4 40000 goes through toR8 and overflows, and R8 -1.5 rounds to -2.
int16_t Variant::toI2() const {
    if (type_ == VarType::I2 || type_ == VarType::Bool) return static_cast<int16_t>(int_);
    return static_cast<int16_t>(RoundToInteger(toR8(), -32768.0, 32767.0));
}

int32_t Variant::toI4() const {
    if (type_ == VarType::I2 || type_ == VarType::I4 || type_ == VarType::Bool) return int_;
    return static_cast<int32_t>(RoundToInteger(toR8(), -2147483648.0, 2147483647.0));
}

// A finite double beyond float range, such as R8 1e300, also overflows.
float Variant::toR4() const {
    if (type_ == VarType::R4) return static_cast<float>(real_);
    const double v = toR8();
    // An invalid floating-point operation reaches the caller as an overflow too.
    if (!std::isfinite(v)) Overflow();
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) Overflow();
    return f;
}

// A string reading "yes" is a type mismatch through ParseNumber, while " 0 " is false and "2" is
// true.
bool Variant::toBool() const {
    switch (type_) {
    case VarType::Empty: return false;
    case VarType::String: {
        const QString t = str_.trimmed();
        if (t.compare(u"True", Qt::CaseInsensitive) == 0) return true;
        if (t.compare(u"False", Qt::CaseInsensitive) == 0) return false;
        return ParseNumber(t) != 0;
    }
    default: return toR8() != 0;
    }
}

QString Variant::toString() const {
    switch (type_) {
    case VarType::Empty: return QString();
    case VarType::I2:
    case VarType::I4: return QString::number(int_);
    case VarType::Bool: return int_ ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::R4: return FormatReal(real_, 7);
    case VarType::R8: return FormatReal(real_, 15);
    case VarType::String: return str_;
    // Bytes 41 00 42 00 read as "AB"; an odd trailing byte becomes one code unit on its own.
    case VarType::ByteArray: {
        // The platform reads a byte array as the UTF-16 code units of a string.
        QString s;
        const auto &b = bytes_->bytes;
        for (size_t i = 0; i + 1 < b.size(); i += 2) s.append(QChar(char16_t(b[i] | (b[i + 1] << 8))));
        if (b.size() % 2) s.append(QChar(char16_t(b.back())));
        return s;
    }
    default: Mismatch();
    }
}

// Each UTF-16 unit becomes its low byte and then its high byte, so "A" gives 41 00 and toString
// reads it back unchanged.
ByteArray Variant::toBytes() const {
    if (type_ == VarType::ByteArray) return *bytes_;
    if (type_ == VarType::String) {
        ByteArray out;
        out.bytes.reserve(size_t(str_.size()) * 2);
        for (QChar c : str_) {
            out.bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
            out.bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
        }
        return out;
    }
    Mismatch();
}

Record Variant::toRecord() const {
    if (type_ == VarType::Record) return *record_;
    Mismatch();
}

// Tells whether this value equals def once def is brought to this value's type, and a conversion
// that throws counts as unequal. Str "5" against I4 5 is true, Empty against Str "" is true, and
// R4 0.5 against I2 0 is false.
bool Variant::sameAfterConversion(const Variant &def) const {
    if (type_ == def.type_) return *this == def;
    try {
        // Numbers compare by value whatever their width (float 0 equals 16-bit 0);
        // a fraction must not vanish by converting the default to an integer.
        if ((isNumeric() || isEmpty()) && (def.isNumeric() || def.isEmpty())) return toR8() == def.toR8();
        switch (type_) {
        case VarType::Empty: return def.type_ == VarType::String && def.str_.isEmpty();
        case VarType::String: return str_ == def.toString();
        case VarType::I2:
        case VarType::I4:
        case VarType::R4:
        case VarType::R8:
        // Reached only when def is text, an object, a record or bytes: a text default is parsed,
        // and any other throws and gives false.
        case VarType::Bool: return toR8() == def.toR8();
        case VarType::ByteArray: return *bytes_ == def.toBytes();
        default: return false;
        }
    } catch (const RuntimeError &) {
        return false;
    }
}

// I4 1 and I2 1 differ here because their types differ; reals compare with ==, so a NaN never
// equals itself.
bool operator==(const Variant &a, const Variant &b) {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case VarType::Empty:
    case VarType::Object: return true;
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool: return a.int_ == b.int_;
    case VarType::R4:
    case VarType::R8: return a.real_ == b.real_;
    case VarType::String: return a.str_ == b.str_;
    case VarType::ByteArray: return *a.bytes_ == *b.bytes_;
    case VarType::Record: return *a.record_ == *b.record_;
    }
    return false;
}

QString Variant::debugText() const { return FormatVariantText(*this); }

}  // namespace quorvel
