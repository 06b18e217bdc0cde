// Values between Qt and the controls, and what an event handler may hand back.
#include "variant_bridge.h"

#include <QJsonDocument>
#include <QPoint>
#include <gtest/gtest.h>

namespace {

using namespace quorvel;
using namespace quorvel::widgets;

// Each case must come out as the exact Variant kind, not merely an equal number. A double must
// stay R8 and a float R4.
TEST(VariantBridge, QtValuesKeepTheirKindOnTheWayIn) {
    const struct {
        const char *name;
        QVariant in;
        Variant expected;
    } cases[] = {
        {"double", 12.5, Variant::R8(12.5)},
        {"float", QVariant(12.5f), Variant::R4(12.5f)},
        {"int", 7, Variant::I4(7)},
        {"bool", true, Variant::Bool(true)},
        {"string", QStringLiteral("温度"), Variant::Str(QStringLiteral("温度"))},
        {"bytes", QByteArray("AB"), Variant::Bytes({0, {0x41, 0x42}})},
        {"invalid", QVariant(), Variant()},
        // Beyond 32 bits the control must see the size to report the overflow.
        {"long long", QVariant(qlonglong(1) << 40), Variant::R8(double(qlonglong(1) << 40))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT_TRUE ends the whole test on nullopt before v is dereferenced. SCOPED_TRACE labels
        // any failure with the case name.
        const auto v = ToControlValue(c.in);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, c.expected) << v->debugText().toStdString();
    }
    // QPoint matches no case in ToControlValue's switch, so the result is nullopt.
    EXPECT_FALSE(ToControlValue(QVariant::fromValue(QPoint(1, 2)))) << "no control has points";
}

TEST(VariantBridge, ControlValuesComeOutAsQtValues) {
    EXPECT_EQ(ToQtValue(Variant::I2(-5)), QVariant(-5));
    EXPECT_EQ(ToQtValue(Variant::R4(0.1f)), QVariant(0.1f)) << "a float is not widened";
    EXPECT_EQ(ToQtValue(Variant::Nothing()), QVariant());
    // Only the fields come back, as a map keyed by field name; the record's own name is not in the
    // map.
    const QVariantMap rec = ToQtValue(Variant::Rec({"TypSample17", {{"BV", Variant::I4(380)}, {"Vi0", Variant::I4(220)}}})).toMap();
    EXPECT_EQ(rec.value("BV").toInt(), 380);
    EXPECT_EQ(rec.value("Vi0").toInt(), 220);
}

TEST(VariantBridge, OnlyByReferenceParametersTakeTheHandlersAnswer) {
    // The parameter list is parsed from JSON in the per-position form WriteBackByReference reads:
    // a byRef flag and a declared type.
    const QJsonArray params = QJsonDocument::fromJson(R"([
        {"name": "Number", "type": "Integer", "byRef": false},
        {"name": "Description", "type": "String", "byRef": true},
        {"name": "CancelDisplay", "type": "Boolean", "byRef": true}])").array();
    {
        SCOPED_TRACE("answers of the right kinds go back in the declared types");
        Variant args[] = {Variant::I2(10061), Variant::Str("refused"), Variant::Bool(false)};
        // The answer 1 for Number is ignored because that parameter is not byRef. "seen" and true
        // already fit String and Boolean.
        WriteBackByReference(params, {1, QStringLiteral("seen"), true}, args, 3);
        EXPECT_EQ(args[0], Variant::I2(10061)) << "a by-value argument stays as raised";
        EXPECT_EQ(args[1], Variant::Str("seen"));
        EXPECT_EQ(args[2], Variant::Bool(true));
    }
    {
        SCOPED_TRACE("an answer that does not fit its type leaves the raised value");
        Variant args[] = {Variant::I2(1), Variant::Str("refused"), Variant::Bool(false)};
        // 2.5 declared as String becomes R8 and then the text "2.5". The text answer cannot
        // convert to Boolean, so ToControlValueAs gives nullopt and args[2] keeps false.
        WriteBackByReference(params, {1, 2.5, QStringLiteral("not a truth value")}, args, 3);
        EXPECT_EQ(args[1], Variant::Str("2.5"));
        EXPECT_EQ(args[2], Variant::Bool(false));
    }
}

}  // namespace
