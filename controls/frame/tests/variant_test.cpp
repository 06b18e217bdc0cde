/*
 * Tests for Variant conversions and the Variant text format. The conversion tests check how values
 * of each kind become integers, floats, booleans, strings and byte arrays, and which error number
 * each failure raises. The defaults test checks sameAfterConversion, which compares a value with a
 * default of another kind. The text tests format each kind of value, parse it back and expect an
 * exact match, and check that malformed text fails with an error message that names the problem.
 */
#include <quorvel/errors.h>
#include <quorvel/variant.h>
#include <quorvel/variant_text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace quorvel;

namespace {

// The number of the error a conversion raises, or 0 when it succeeds.
int ErrorOf(const std::function<void()> &f) {
    // Only RuntimeError is caught here. Any other exception leaves the lambda uncaught and fails
    // the test, so a conversion that throws the wrong type cannot count as a pass.
    try {
        f();
    } catch (const RuntimeError &e) {
        return e.number();
    }
    return 0;
}

TEST(VariantConversion, IntegersRoundHalvesToEvenAndReportOverflow) {
    // Integer results round half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and 1.5f gives
    // 2. True converts to -1. A string is trimmed and parsed, so " 12.5 " gives 12. 32767.5 rounds
    // to 32768, which is past the I2 range, so it overflows, and so does NaN. An empty Variant
    // gives 0, while Nothing, a null string and a byte array raise a type mismatch.
    struct Case {
        Variant v;
        int expected;  // value of toI2, or -99999 when it must fail
        int error;
    } cases[] = {
        {Variant(), 0, 0},
        {Variant::R8(2.5), 2, 0},
        {Variant::R8(3.5), 4, 0},
        {Variant::R8(-2.5), -2, 0},
        {Variant::R4(0.5f), 0, 0},
        {Variant::R4(1.5f), 2, 0},
        {Variant::Bool(true), -1, 0},
        {Variant::Str(QStringLiteral(" 12.5 ")), 12, 0},
        {Variant::I4(32767), 32767, 0},
        {Variant::R8(32767.5), -99999, err::Overflow},
        {Variant::I4(-32769), -99999, err::Overflow},
        {Variant::R8(std::nan("")), -99999, err::Overflow},
        {Variant::Str(QStringLiteral("abc")), -99999, err::TypeMismatch},
        {Variant::Str(QString()), -99999, err::TypeMismatch},
        {Variant::Nothing(), -99999, err::TypeMismatch},
        {Variant::Bytes({0, {1, 2}}), -99999, err::TypeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v.debugText().toStdString());
        int16_t got = 0;
        // The result is only compared when no error was expected, because a failed conversion
        // never assigns to got and leaves it at 0.
        EXPECT_EQ(ErrorOf([&] { got = c.v.toI2(); }), c.error);
        if (!c.error) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(VariantConversion, FloatsOverflowOutsideTheirRangeAndOnInvalidOperations) {
    // 1e39 fits in a double but exceeds the largest float, which is about 3.4e38. The same value,
    // infinity and NaN must therefore each overflow when they become R4.
    EXPECT_EQ(Variant::R8(1e39).debugText(), QStringLiteral("R8 1e+39"));
    EXPECT_EQ(ErrorOf([] { (void)Variant::R8(1e39).toR4(); }), err::Overflow);
    EXPECT_EQ(ErrorOf([] { (void)Variant::R8(std::numeric_limits<double>::infinity()).toR4(); }), err::Overflow);
    EXPECT_EQ(ErrorOf([] { (void)Variant::R8(std::nan("")).toR4(); }), err::Overflow);
    // 3e9 is larger than 2147483647, the largest I4, so it overflows.
    EXPECT_EQ(ErrorOf([] { (void)Variant::R8(3e9).toI4(); }), err::Overflow);
    EXPECT_FLOAT_EQ(Variant::I2(-7).toR4(), -7.0f);
    EXPECT_DOUBLE_EQ(Variant::Str(QStringLiteral("1e3")).toR8(), 1000.0);
    EXPECT_EQ(Variant::I4(2000000000).toI4(), 2000000000);
}

TEST(VariantConversion, BooleansAndStrings) {
    // Any nonzero number is true, and an empty Variant is false. A string must spell a boolean or
    // a number, so "maybe" is a type mismatch.
    EXPECT_TRUE(Variant::I2(5).toBool());
    EXPECT_FALSE(Variant().toBool());
    EXPECT_TRUE(Variant::Str(QStringLiteral("true")).toBool());
    EXPECT_FALSE(Variant::Str(QStringLiteral("0")).toBool());
    EXPECT_EQ(ErrorOf([] { (void)Variant::Str(QStringLiteral("maybe")).toBool(); }), err::TypeMismatch);
    EXPECT_EQ(Variant::Bool(true).toString(), QStringLiteral("True"));
    // The float keeps its own short digits, 12.34, instead of the longer digits the same value
    // shows once widened to double.
    EXPECT_EQ(Variant::R4(12.34f).toString(), QStringLiteral("12.34"));
    EXPECT_EQ(Variant::R8(0.1).toString(), QStringLiteral("0.1"));
    EXPECT_EQ(Variant().toString(), QString());
    EXPECT_EQ(Variant::Bool(false).toI4(), 0);
}

TEST(VariantConversion, ByteArraysKeepTheirBounds) {
    const Variant b = Variant::Bytes({1, {0x3e, 0x0d, 0x00}});
    // A lower bound of 1 with three bytes gives an upper bound of 1 + 3 - 1 = 3.
    EXPECT_EQ(b.toBytes().lowerBound, 1);
    EXPECT_EQ(b.toBytes().upperBound(), 3);
    const ByteArray fromText = Variant::Str(QStringLiteral("AB")).toBytes();
    // Text becomes its UTF-16 code units in little-endian order, so "AB" becomes four bytes.
    EXPECT_EQ(fromText.bytes, (std::vector<uint8_t>{'A', 0, 'B', 0}));
    EXPECT_EQ(ErrorOf([] { (void)Variant::I2(1).toBytes(); }), err::TypeMismatch);
}

// When the value cannot convert to the default's kind, as with "abc", 1e30f or bytes against I2 0,
// the result is "not the same" and no error is raised. An empty Variant counts as equal to I2 0.
TEST(VariantDefaults, SameAfterConversion) {
    struct Case {
        Variant value;
        Variant def;
        bool same;
    } cases[] = {
        {Variant::R4(0.0f), Variant::I2(0), true},
        {Variant::R4(0.5f), Variant::I2(0), false},  // a fraction must not vanish in the compare
        {Variant::I2(0), Variant::I2(0), true},
        {Variant::Bool(false), Variant::Bool(false), true},
        {Variant::Bool(false), Variant::I2(0), true},
        {Variant::Bool(true), Variant::I2(0), false},
        {Variant::I4(7), Variant::I2(0), false},
        {Variant::Str(QString()), Variant::Str(QString()), true},
        {Variant::Str(QStringLiteral("x")), Variant::Str(QString()), false},
        {Variant::Str(QStringLiteral("0")), Variant::I2(0), true},
        {Variant::Str(QStringLiteral("abc")), Variant::I2(0), false},
        {Variant(), Variant::I2(0), true},
        {Variant::R4(1e30f), Variant::I2(0), false},
        {Variant::Bytes({0, {1}}), Variant::I2(0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.value.debugText() + QStringLiteral(" vs ") + c.def.debugText()).toStdString());
        EXPECT_EQ(c.value.sameAfterConversion(c.def), c.same);
    }
}

// The cases that are hardest to read back exactly are a denormal float, negative zero, quotes,
// escapes, control characters, a lone surrogate, a null string, a negative lower bound, empty
// bytes, and records nested inside records.
TEST(VariantText, EveryKindReadsBackExactly) {
    Record flags{QStringLiteral("TypFlag"), {{QStringLiteral("CommOk"), Variant::Bool(true)},
                                              {QStringLiteral("OutOk"), Variant::Bool(false)}}};
    Record nested{QStringLiteral("TypIn"), {{QStringLiteral("Head"), Variant::I2(62)},
                                            {QStringLiteral("Flag"), Variant::Rec(flags)}}};
    const Variant values[] = {
        Variant(),
        Variant::Nothing(),
        Variant::I2(-32768),
        Variant::I4(2147483647),
        Variant::R4(0.1f),
        Variant::R4(123.4f),
        Variant::R4(std::numeric_limits<float>::denorm_min()),
        Variant::R4(-0.0f),
        Variant::R8(1.0 / 3.0),
        Variant::Bool(true),
        Variant::Str(QStringLiteral("温度 \"quoted\" back\\slash\nnew line\ttab")),
        Variant::Str(QString(QChar(0xD800)) + QStringLiteral("lone surrogate")),
        Variant::Str(QString()),
        Variant::Bytes({-2, {0x3e, 0x00, 0xff}}),
        Variant::Bytes({0, {}}),
        Variant::Rec(nested),
        Variant::Rec(Record{QStringLiteral("TypFlag"), {}}),
    };
    for (const Variant &v : values) {
        const QString text = FormatVariantText(v);
        SCOPED_TRACE(text.toStdString());
        QString error;
        const auto back = ParseVariantText(text, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(back->type(), v.type());
        EXPECT_TRUE(*back == v);
        // == may treat -0.0 and 0.0 as equal, so for floats the bits are compared as well. This
        // catches a lost sign or a changed denormal.
        if (v.type() == VarType::R4) {
            const float a = v.toR4(), b = back->toR4();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "float not bit for bit";
        }
    }
}

// Each message only has to contain the given word, so the rest of the wording can change freely.
TEST(VariantText, MalformedValuesSayWhatIsWrong) {
    struct Case {
        const char *text;
        const char *mentions;
    } cases[] = {
        {"I2 40000", "outside"},
        {"I2 12.5", "whole number"},
        {"R4 twelve", "needs a number"},
        {"Bool yes", "True or False"},
        {"Str \"open", "closing"},
        {"Str \"bad \\q\"", "unknown escape"},
        {"Bytes 0 [3e 0", "two-digit"},
        {"Bytes 0 [3e", "not closed"},
        {"Record TypFlag { CommOk = Bool True", "not closed"},
        {"Real 1", "unknown kind"},
        {"", "missing"},
        {"I2 1 extra", "unexpected text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(ParseVariantText(QString::fromUtf8(c.text), &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
    }
}

// 5000 unclosed record openings must be refused with a message about depth. The parse must not
// fail from running out of stack.
TEST(VariantText, DeeplyNestedRecordsAreRefusedNotRecursedForever) {
    QString text;
    for (int i = 0; i < 5000; ++i) text += QStringLiteral("Record T { f = ");
    QString error;
    EXPECT_FALSE(ParseVariantText(text, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("deeper"))) << error.toStdString();
}

}  // namespace
