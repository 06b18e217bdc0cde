/*
 * Drives the thermometer control through the host interface for both of its class identities.
 * Tests create instances, put and get properties by name, and save and load through a property
 * store. They read back the Shape1 column and the Label1 caption from the elements' descriptions.
 * Positions are in twips from the control's top-left. Shown heights come after the display rounds
 * them to whole 15-twip pixels, so expected numbers can differ from raw ColumnHeight results.
 * Separate tests check that both identities share dispatch ids and render the surface to pixels.
 */
#include <algorithm>

#include <control_view.h>
#include <create_control.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QColor>

#include <limits>

namespace {

using namespace quorvel;
using quorvel::testhost::Create;
using quorvel::testhost::CreateUnloaded;
using quorvel::testhost::Element;
using quorvel::testhost::Render;
using quorvel::testhost::SavePng;
using quorvel::testhost::ControlRef;
using quorvel::testhost::Get;
using quorvel::testhost::Put;
using quorvel::testhost::TestSite;

// The visible state of the column and its reading; the defaulted equality lets a whole expected
// state be compared in one assertion.
struct Column {
    int top;
    int height;
    QString text;
    bool operator==(const Column &) const = default;
};

// gtest finds this through argument lookup, so a failed comparison of two Columns prints their
// three parts.
void PrintTo(const Column &c, std::ostream *os)
{
    *os << "top " << c.top << ", height " << c.height << ", \"" << c.text.toStdString() << "\"";
}

// Reads Shape1's top and height and Label1's caption from their JSON descriptions; a missing key
// reads as 0 or as an empty string.
Column Shown(IControl *c)
{
    const QJsonObject shape = Element(c, QStringLiteral("Shape1"));
    return {shape.value(QStringLiteral("top")).toInt(), shape.value(QStringLiteral("height")).toInt(),
            Element(c, QStringLiteral("Label1")).value(QStringLiteral("caption")).toString()};
}

void MustPut(IControl *c, const char *name, const Variant &v)
{
    // Put reports failure through ok and an error number and description rather than throwing, so
    // the assertion names the property and the error.
    const auto r = Put(c, QLatin1String(name), v);
    ASSERT_TRUE(r.ok) << name << ": error " << r.error.number << " " << r.error.description.toStdString();
}

// Everything holds for both class identities of the thermometer.
class Thermometer : public ::testing::TestWithParam<const char *> {
protected:
    // The parameter is the programmatic name each instance is created from.
    QString progId() const { return QLatin1String(GetParam()); }
    // One site serves every instance a test creates, so its Changes() list gathers the
    // announcements of all of them in order.
    TestSite site{true};
};

TEST_P(Thermometer, NewInstanceShowsItsDesignLookAtItsFixedSize)
{
    ControlRef c(Create(progId(), &site));
    // Shape1's design place from the constructor is top 720 and height 2025 twips, shown with the
    // design caption until a value is first shown.
    EXPECT_EQ(Shown(c.get()), (Column{720, 2025, QStringLiteral("120℃")}));
    const QJsonObject label = Element(c.get(), QStringLiteral("Label1"));
    EXPECT_EQ(label.value(QStringLiteral("foreColor")).toString(), QStringLiteral("0x00FF0000"));
    EXPECT_EQ(label.value(QStringLiteral("alignment")).toString(), QStringLiteral("center"));
    EXPECT_EQ(Element(c.get(), QStringLiteral("Shape1")).value(QStringLiteral("fillColor")).toString(),
              QStringLiteral("0x000000FF"));
    // Created without a store, the fields keep their zero initial values and the caption is empty;
    // the load defaults of Max 100 and 温度 are not applied.
    for (const char *name : {"Value", "Max", "MIN"})
        EXPECT_EQ(Get(c.get(), QLatin1String(name)).value, Variant::R4(0)) << name;
    EXPECT_EQ(Get(c.get(), QStringLiteral("Caption")).value, Variant::Str(QString()));

    ErrorInfo error;
    // The extent asked for is not taken: the control stays 570 by 3150 twips, which is the 38 by
    // 210 pixels the render test expects.
    ASSERT_TRUE(c->SetExtent(3000, 1000, &error));
    int32_t w = 0, h = 0;
    c->GetExtent(&w, &h);
    EXPECT_EQ(w, 570);
    EXPECT_EQ(h, 3150);
}

TEST_P(Thermometer, ColumnAndTextFollowEachPut)
{
    ControlRef c(Create(progId(), &site));
    // Max is raised first because with Max 0 every positive value would be off the scale.
    MustPut(c.get(), "Max", Variant::R4(100));

    struct Step {
        float value;
        Column shown;
    } steps[] = {
        {0, {2175, 570, QStringLiteral("0℃")}},
        {100, {0, 2745, QStringLiteral("100℃")}},
        // 1657.5 twips is 110.5 pixels: the display takes 110, and the bottom stays at 2745.
        {50, {1095, 1650, QStringLiteral("50℃")}},
        {36.6f, {2745 - 1365, 1365, QStringLiteral("37℃")}},
        // Off the scale the column keeps the last reading's place.
        {100.5f, {2745 - 1365, 1365, QStringLiteral("error")}},
        {-0.5f, {2745 - 1365, 1365, QStringLiteral("error")}},
    };
    // For 36.6 the height is 36.6 / 100 * 2175 + 570 = 1366.05 twips, or 91.07 pixels. The display
    // takes 91 pixels, which is 1365 twips, so the top is 2745 - 1365 = 1380. The two off-scale
    // steps after it keep that place.
    for (const Step &s : steps) {
        MustPut(c.get(), "Value", Variant::R4(s.value));
        EXPECT_EQ(Shown(c.get()), s.shown) << "value " << s.value;
        // An off-scale value is stored exactly as put, even while the display shows error.
        EXPECT_EQ(Get(c.get(), QStringLiteral("Value")).value, Variant::R4(s.value)) << "stored unchanged";
    }

    // Max below MIN: no value is inside.
    MustPut(c.get(), "MIN", Variant::R4(200));
    // With MIN 200 and Max 100, 200 passes value >= min but fails value <= max, so none of the
    // three values is inside.
    for (float v : {50.0f, 100.0f, 200.0f}) {
        MustPut(c.get(), "Value", Variant::R4(v));
        EXPECT_EQ(Shown(c.get()).text, QStringLiteral("error")) << "value " << v;
    }
}

TEST_P(Thermometer, PutsAnnounceUnderTheirStoredKeysAndCaptionIsTrimmedWithoutRedraw)
{
    ControlRef c(Create(progId(), &site));
    // Only leading and trailing space characters go, and the label keeps its design caption.
    MustPut(c.get(), "Caption", Variant::Str(QStringLiteral("  温度  ")));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Caption")).value, Variant::Str(QStringLiteral("温度")));
    EXPECT_EQ(Shown(c.get()).text, QStringLiteral("120℃")) << "a caption put does not redraw";
    // A tab is not a space, so it survives while the trailing space is removed.
    MustPut(c.get(), "Caption", Variant::Str(QStringLiteral("\t温度 ")));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Caption")).value, Variant::Str(QStringLiteral("\t温度")));

    MustPut(c.get(), "Value", Variant::R4(0));
    MustPut(c.get(), "Max", Variant::R4(100));
    MustPut(c.get(), "MIN", Variant::R4(0));
    // The Max put announces under its stored key MAX, not the name it was put by. Each put
    // announces even when the value does not change.
    EXPECT_EQ(site.Changes(), (QStringList{"Caption", "Caption", "Value", "MAX", "MIN"}));
}

TEST_P(Thermometer, ZeroSpanStandsAtTheBaseInsteadOfFailing)
{
    // A fresh instance holds 0, 0, 0; a window saved with it must load again.
    PropertyStore saved;
    {
        // A fresh instance's zero fields are saved, so the load below reads MIN, Max and Value as
        // 0.
        ControlRef fresh(Create(progId(), &site));
        ErrorInfo error;
        ASSERT_TRUE(fresh->Save(saved, &error));
    }
    // Loading runs ShowValue on a zero span, which returns the base height 570 before any
    // division.
    ControlRef loaded(Create(progId(), &site, &saved));
    EXPECT_EQ(Shown(loaded.get()), (Column{2175, 570, QStringLiteral("0℃")}));

    // Order matters here. After MIN 25 and Max 25 the value 0 is off the scale and the column
    // keeps its place. Only Value 25 lands on the one-point scale.
    MustPut(loaded.get(), "MIN", Variant::R4(25));
    MustPut(loaded.get(), "Max", Variant::R4(25));
    MustPut(loaded.get(), "Value", Variant::R4(25));
    EXPECT_EQ(Shown(loaded.get()), (Column{2175, 570, QStringLiteral("25℃")}));
}

TEST_P(Thermometer, ArithmeticFaultReachesTheCallerAndKeepsValueAndDisplay)
{
    ControlRef c(Create(progId(), &site));
    MustPut(c.get(), "Max", Variant::R4(100));
    MustPut(c.get(), "Value", Variant::R4(50));
    const Column before = Shown(c.get());

    const float inf = std::numeric_limits<float>::infinity();
    // With MIN at minus infinity, 50 is still on the scale, but (50 + inf) / (100 + inf) is a NaN.
    // ColumnHeight therefore throws, and the put reports Overflow.
    const auto r = Put(c.get(), QStringLiteral("MIN"), Variant::R4(-inf));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.number, err::Overflow);
    // The field is set before ShowValue runs, so the failed put still holds the new MIN.
    EXPECT_EQ(Get(c.get(), QStringLiteral("MIN")).value, Variant::R4(-inf));
    // The throw comes before SetHeight and SetCaption, so the column and the text keep their
    // reading of 50.
    EXPECT_EQ(Shown(c.get()), before);
    EXPECT_EQ(site.Changes().back(), QStringLiteral("MIN")) << "announced before the redraw failed";
}

TEST_P(Thermometer, LoadTakesDefaultsWithoutAnnouncingAndKeepsCaptionSpaces)
{
    PropertyStore empty;
    // An empty store makes each Read return its default: 0, 100, 0 and 温度.
    ControlRef c(Create(progId(), &site, &empty));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Value")).value, Variant::R4(0));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Max")).value, Variant::R4(100));
    EXPECT_EQ(Get(c.get(), QStringLiteral("MIN")).value, Variant::R4(0));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Caption")).value, Variant::Str(QStringLiteral("温度")));
    // ShowValue runs at the end of loading, so the label replaces its design text with the loaded
    // reading.
    EXPECT_EQ(Shown(c.get()), (Column{2175, 570, QStringLiteral("0℃")}));

    PropertyStore spaced;
    spaced.Store(QStringLiteral("Caption"), Variant::Str(QStringLiteral(" 温度 ")));
    spaced.Store(QStringLiteral("Value"), Variant::I2(20));  // converted to the field's type
    ControlRef d(Create(progId(), &site, &spaced));
    // Loading assigns caption_ directly, so the spaces the put accessor would trim stay.
    EXPECT_EQ(Get(d.get(), QStringLiteral("Caption")).value, Variant::Str(QStringLiteral(" 温度 ")));
    EXPECT_EQ(Get(d.get(), QStringLiteral("Value")).value, Variant::R4(20));
    // ReadProperties sets fields without PropertyChanged, so neither load announces anything.
    EXPECT_TRUE(site.Changes().isEmpty());
}

TEST_P(Thermometer, SaveStoresAllFourKeysEveryTimeAndLoadsBackTheSameState)
{
    PropertyStore empty;
    ControlRef c(Create(progId(), &site, &empty));
    PropertyStore atDefaults;
    ErrorInfo error;
    ASSERT_TRUE(c->Save(atDefaults, &error));
    // WriteProperties writes every key unconditionally and in this fixed order, so the entries can
    // be checked by index: 1 is MAX and 3 is Caption.
    ASSERT_EQ(atDefaults.Keys(), (QStringList{"Value", "MAX", "MIN", "Caption"}));
    EXPECT_EQ(atDefaults.Entries()[1].second, Variant::R4(100));
    EXPECT_EQ(atDefaults.Entries()[3].second, Variant::Str(QStringLiteral("温度")));

    MustPut(c.get(), "MIN", Variant::R4(-20));
    MustPut(c.get(), "Max", Variant::R4(60));
    // 21.5 on the scale -20 to 60 reads as 22 degrees; the round trip must rebuild the same column
    // from the saved fields alone.
    MustPut(c.get(), "Value", Variant::R4(21.5f));
    MustPut(c.get(), "Caption", Variant::Str(QStringLiteral("Room")));
    PropertyStore saved;
    ASSERT_TRUE(c->Save(saved, &error));
    ControlRef again(Create(progId(), &site, &saved));
    for (const char *name : {"Value", "Max", "MIN", "Caption"})
        EXPECT_EQ(Get(again.get(), QLatin1String(name)).value, Get(c.get(), QLatin1String(name)).value) << name;
    EXPECT_EQ(Shown(again.get()), Shown(c.get()));
    EXPECT_EQ(Shown(again.get()).text, QStringLiteral("22℃"));
}

// Every parameterized test above runs once for each identity.
INSTANTIATE_TEST_SUITE_P(BothIdentities, Thermometer, ::testing::Values("Lumiq.CtlTherm", "Lumiq.CtlNetClient"));

// Class names and class ids differ between the identities, while the dispatch ids are the class
// constants for both. CtlNetClient supports one interface id and not the other.
TEST(ThermometerIdentity, TwoClassesOverOneImplementation)
{
    TestSite site;
    ControlRef therm(Create(QStringLiteral("Lumiq.CtlTherm"), &site));
    ControlRef client(Create(QStringLiteral("Lumiq.CtlNetClient"), &site));
    EXPECT_EQ(therm->ClassName(), QStringLiteral("CtlTherm"));
    EXPECT_EQ(client->ClassName(), QStringLiteral("CtlNetClient"));
    EXPECT_EQ(therm->ClassId(), Guid::fromLiteral("{C986BCA2-A518-46E3-B427-96B7AF8BE673}"));
    EXPECT_EQ(client->ClassId(), Guid::fromLiteral("{58695CD2-C37C-4BD5-B01C-E7EC254F7D15}"));
    EXPECT_TRUE(client->Supports(Guid::fromLiteral("{E04716E7-9416-48EB-883F-7B3118C47614}")));
    EXPECT_FALSE(client->Supports(Guid::fromLiteral("{5B3CD5CA-6773-4C9D-8516-81B3D53B7FB5}")));
    for (const char *name : {"MIN", "Max", "Value", "Caption"})
        EXPECT_EQ(therm->IdOfName(QLatin1String(name)), client->IdOfName(QLatin1String(name))) << name;
    EXPECT_EQ(therm->IdOfName(QStringLiteral("MIN")), 0x68030000);
    EXPECT_EQ(therm->IdOfName(QStringLiteral("Caption")), 0x68030003);
}

// Max 100 and Value 50 put the column top at 1095 twips, which is pixel 73. Row 60 is therefore
// tube and row 120 is column. The label at 2850 twips starts on pixel row 190 and is 15 rows tall,
// the band the blue count scans.
TEST(ThermometerPicture, RendersScaleColumnAndReading)
{
    TestSite site;
    ControlRef c(Create(QStringLiteral("Lumiq.CtlTherm"), &site));
    MustPut(c.get(), "Max", Variant::R4(100));
    MustPut(c.get(), "Value", Variant::R4(50));
    const QImage img = Render(c.get());
    ASSERT_EQ(img.size(), QSize(38, 210));
    EXPECT_EQ(QColor(img.pixel(9, 4)), QColor(Qt::black)) << "a tick of the scale";
    EXPECT_EQ(QColor(img.pixel(5, 50)), QColor(Qt::white)) << "the left strip";
    EXPECT_EQ(QColor(img.pixel(17, 60)), QColor(192, 192, 192)) << "the tube above the column";
    EXPECT_EQ(QColor(img.pixel(17, 120)), QColor(Qt::red)) << "the column";
    EXPECT_EQ(QColor(img.pixel(17, 170)), QColor(Qt::red)) << "the bulb";
    int blue = 0;
    for (int y = 190; y < 205; ++y)
        for (int x = 2; x < 35; ++x)
        {
            // The Song face is drawn smoothed, so its strokes are blue blended into the ground.
            const QColor px(img.pixel(x, y));
            blue += px.blue() - std::max(px.red(), px.green()) > 60;
        }
    EXPECT_GT(blue, 0) << "the reading under the picture";
    // The file is written for inspection; the pixel assertions above are what the test decides on.
    SavePng(c.get(), QStringLiteral("instruments/therm_50.png"));
}

}  // namespace
