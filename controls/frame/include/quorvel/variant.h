#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

// Kind tags keep the platform's numbering so that a stored file or a host's log
// names the same kind the controls' documentation does.
enum class VarType : uint16_t {
    Empty = 0,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    String = 8,
    Object = 9,  // only the empty object reference is ever held
    Bool = 11,
    Record = 36,
    ByteArray = 0x2011,
};

QString VarTypeName(VarType type);  // "Empty", "I2", "I4", "R4", "R8", "Str", "Nothing", "Bool", "Record", "Bytes"

// A one-dimensional array of unsigned bytes with its own lower bound.
struct ByteArray {
    int32_t lowerBound = 0;
    std::vector<uint8_t> bytes;

    int32_t upperBound() const { return lowerBound + static_cast<int32_t>(bytes.size()) - 1; }
    friend bool operator==(const ByteArray &, const ByteArray &) = default;
};

class Variant;

// A value of one of the library's public record types, fields in declaration order.
struct Record {
    QString typeName;
    std::vector<std::pair<QString, Variant>> fields;

    const Variant *field(const QString &name) const;  // exact name; nullptr when absent
    friend bool operator==(const Record &, const Record &);
};

class Variant {
public:
    Variant() = default;  // Empty

    static Variant I2(int16_t v);
    static Variant I4(int32_t v);
    static Variant R4(float v);
    static Variant R8(double v);
    static Variant Bool(bool v);  // held as -1 / 0
    static Variant Str(QString v);
    static Variant Bytes(ByteArray v);
    static Variant Rec(Record v);
    static Variant Nothing();  // the empty object reference

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNumeric() const;  // I2, I4, R4, R8, Bool

    // The platform's ordinary conversions. Integers round halves to even; a value
    // out of the target's range, infinite or not a number raises Overflow (6);
    // a kind that has no conversion raises TypeMismatch (13). Empty gives 0, false or "".
    int16_t toI2() const;
    int32_t toI4() const;
    float toR4() const;
    double toR8() const;
    bool toBool() const;
    QString toString() const;
    ByteArray toBytes() const;
    Record toRecord() const;

    // True when this stored value equals a default once the default is converted to
    // this value's kind (a float 0 equals the 16-bit 0); used to skip writing defaults.
    bool sameAfterConversion(const Variant &def) const;

    // Same kind and same value (floats compared by value, so 0 == -0).
    friend bool operator==(const Variant &a, const Variant &b);

    // For logs and the container: "R4 12.5", "Str \"x\"" ... (the stored-file notation).
    QString debugText() const;

private:
    VarType type_ = VarType::Empty;
    int32_t int_ = 0;  // I2, I4, Bool
    double real_ = 0;  // R4 (exactly representable), R8
    QString str_;
    std::shared_ptr<const ByteArray> bytes_;
    std::shared_ptr<const Record> record_;
};

}  // namespace quorvel
