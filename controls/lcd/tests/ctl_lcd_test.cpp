/*
 * Exercises CtlLCD and CtlLCD2_ as a host sees them. Each instance is created through the test
 * host. Value is put and got through Invoke by dispatch id, or through the host by name, and the
 * cells are read back as text from the control's element description. The tests cover the four
 * digit cells for numbers in and out of range, when the change is announced relative to the
 * repaint, CtlLCD2_'s tenfold overflow, save and load through a property store, the twip layout of
 * every element, the fixed extent, and pixels of the rendered surface.
 */
#include "readout_view.h"

#include <control_view.h>
#include <create_control.h>

#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace quorvel;
using quorvel::readouttest::Cells;
using quorvel::testhost::Create;
using quorvel::testhost::Element;
using quorvel::testhost::ControlRef;

// Same value as SevenSegmentReadout::kValueId; the tests invoke it directly, so a put or get does
// not depend on looking the name up.
constexpr DispId kValueId = 0x68030000;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Notes what the cells show at the moment each change is announced, so a test can tell
// "announce, then show" from "blank, then announce".
class WatchingSite : public testhost::TestSite {
public:
    // The base call runs first so Changes() still records the key; the snapshot of the cells is
    // then taken while the announcement is being made, which is what the ordering check in the
    // first test compares.
    void PropertyChanged(IControl *control, const QString &key) override {
        TestSite::PropertyChanged(control, key);
        cellsWhenAnnounced.append(Cells(control, 4));
    }
    QStringList cellsWhenAnnounced;
};

// Returns Invoke's success flag; on failure the caller reads the error number from error.
bool PutById(IControl *c, float v, ErrorInfo *error) {
    Variant arg = Variant::R4(v);
    return c->Invoke(kValueId, InvokeKind::PropertyPut, &arg, 1, nullptr, error);
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot sit in a function that
// returns a value; a failed get still returns whatever toR4 makes of result.
float GetById(IControl *c) {
    Variant result;
    ErrorInfo error;
    EXPECT_TRUE(c->Invoke(kValueId, InvokeKind::PropertyGet, nullptr, 0, &result, &error)) << error.number;
    return result.toR4();
}

struct ShowCase {
    const char *progId;
    float value;
    const char *cells;  // digit cells 0..3; the point cell sits between 2 and 3 (CtlLCD) or 1 and 2
};

// Worked rows: CtlLCD formats 12.36 as "012.4" and fills cells from characters 0, 1, 2 and 4,
// giving "0124"; CtlLCD2_ keeps ten times 12.34, so 123.4 gives "1234". 999.95 lies above the
// float nearest 999.9 and, like negatives and NaN, gives four points.
const ShowCase kShowCases[] = {
    {"Lumiq.CtlLCD", 0.0f, "0000"},     {"Lumiq.CtlLCD", 5.0f, "0050"},
    {"Lumiq.CtlLCD", 12.36f, "0124"},   {"Lumiq.CtlLCD", 0.04f, "0000"},
    {"Lumiq.CtlLCD", 999.9f, "9999"},   {"Lumiq.CtlLCD", 999.95f, "...."},
    {"Lumiq.CtlLCD", 1000.0f, "...."},  {"Lumiq.CtlLCD", -0.1f, "...."},
    {"Lumiq.CtlLCD", kNaN, "...."},     {"Lumiq.CtlLCD2_", 12.34f, "1234"},
    {"Lumiq.CtlLCD2_", 5.0f, "0500"},   {"Lumiq.CtlLCD2_", 99.99f, "9999"},
    {"Lumiq.CtlLCD2_", 100.0f, "...."}, {"Lumiq.CtlLCD2_", kNaN, "...."},
};

TEST(CtlLCD, ValuePutShowsDigitsOrPointsAndReadsBack) {
    for (const ShowCase &c : kShowCases) {
        SCOPED_TRACE(std::string(c.progId) + " Value " + std::to_string(c.value));
        WatchingSite site;
        ControlRef lcd(Create(QString::fromLatin1(c.progId), &site));
        // Start from something else, so every case must change all four cells.
        ErrorInfo error;
        ASSERT_TRUE(PutById(lcd.get(), 7.0f, &error)) << error.number;
        const QString before = Cells(lcd.get(), 4);
        // Clearing both records after the preparatory put leaves only what the measured put
        // announces.
        site.cellsWhenAnnounced.clear();
        site.Changes().clear();

        ASSERT_TRUE(PutById(lcd.get(), c.value, &error)) << error.number;
        EXPECT_EQ(Cells(lcd.get(), 4), QLatin1String(c.cells));
        EXPECT_EQ(Element(lcd.get(), "Image2", 4).value("picture").toString(), "point");
        const float back = GetById(lcd.get());
        // NaN never compares equal to itself, so it is checked with std::isnan.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, c.value);

        // Exactly one announcement per put, also when the number is out of range and only points
        // are shown.
        ASSERT_EQ(site.Changes(), QStringList{"Value"});
        // Out of range, the points are already up when the change is announced; in range, the
        // announcement still sees the previous digits, which change only afterwards. value(0)
        // yields an empty string if nothing was announced, which fails either comparison.
        const bool blank = QLatin1String(c.cells) == QLatin1String("....");
        EXPECT_EQ(site.cellsWhenAnnounced.value(0), blank ? QString("....") : before)
            << (blank ? "points must be shown before the change is announced"
                      : "the change must be announced before the digits change");
    }
}

// A put by name is matched without regard to case ("value"), and a string argument is converted
// before the shown number is set.
TEST(CtlLCD, DigitsReturnInEveryCellAfterPoints) {
    testhost::TestSite site;
    ControlRef lcd(Create("Lumiq.CtlLCD", &site));
    ASSERT_TRUE(testhost::Put(lcd.get(), "Value", Variant::R4(-5.0f)).ok);
    ASSERT_EQ(Cells(lcd.get(), 4), "....");
    ASSERT_TRUE(testhost::Put(lcd.get(), "value", Variant::R4(123.4f)).ok);
    EXPECT_EQ(Cells(lcd.get(), 4), "1234");
    // Other kinds of value convert as the platform converts them.
    ASSERT_TRUE(testhost::Put(lcd.get(), "Value", Variant::Str("42.5")).ok);
    EXPECT_EQ(Cells(lcd.get(), 4), "0425");
    // "volts" cannot convert: the put fails with TypeMismatch, and both the cells and the
    // read-back value stay at 42.5.
    const auto bad = testhost::Put(lcd.get(), "Value", Variant::Str("volts"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error.number, err::TypeMismatch);
    EXPECT_EQ(Cells(lcd.get(), 4), "0425");
    EXPECT_EQ(GetById(lcd.get()), 42.5f);
}

// Worked products: max times ten and -max/5 times ten (twice -max) both round to an infinite
// float, and infinity stays infinite, so each put fails with err::Overflow without announcing
// anything or changing the earlier 12.34.
TEST(CtlLCD2_, TenfoldOverflowFailsAndKeepsEverything) {
    testhost::TestSite site;
    ControlRef lcd(Create("Lumiq.CtlLCD2_", &site));
    ErrorInfo error;
    ASSERT_TRUE(PutById(lcd.get(), 12.34f, &error));
    site.Changes().clear();
    for (float huge : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() / 5.0f,
                       std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(PutById(lcd.get(), huge, &error)) << huge;
        EXPECT_EQ(error.number, err::Overflow) << huge;
    }
    EXPECT_TRUE(site.Changes().isEmpty());
    EXPECT_EQ(Cells(lcd.get(), 4), "1234");
    EXPECT_EQ(GetById(lcd.get()), 12.34f);
    // Just inside the float range still works, and shows points.
    EXPECT_TRUE(PutById(lcd.get(), std::numeric_limits<float>::max() / 10.0f, &error)) << error.number;
    // max/10 times ten still fits in a float, so the put succeeds, but the tenfold number is far
    // above 999.9 and shows points.
    EXPECT_EQ(Cells(lcd.get(), 4), "....");
}

TEST(CtlLCD, StoreRoundTrips) {
    testhost::TestSite site;
    {
        // A new instance stores its number on every save, also 0.
        ControlRef lcd(Create("Lumiq.CtlLCD", &site));
        PropertyStore store;
        ErrorInfo error;
        ASSERT_TRUE(lcd->Save(store, &error));
        ASSERT_EQ(store.Keys(), QStringList{"Value"});
        EXPECT_EQ(store.Entries()[0].second, Variant::R4(0.0f));
    }
    {
        // CtlLCD2_ stores the tenfold number and shows the same digits after a load.
        ControlRef lcd(Create("Lumiq.CtlLCD2_", &site));
        ASSERT_TRUE(testhost::Put(lcd.get(), "Value", Variant::R4(12.34f)).ok);
        PropertyStore store;
        ErrorInfo error;
        ASSERT_TRUE(lcd->Save(store, &error));
        ASSERT_EQ(store.Keys(), QStringList{"Value"});
        // The stored entry is the tenfold number, 123.4, not the public 12.34.
        EXPECT_EQ(store.Entries()[0].second, Variant::R4(123.4f));

        site.Changes().clear();
        ControlRef loaded(Create("Lumiq.CtlLCD2_", &site, &store));
        EXPECT_EQ(Cells(loaded.get(), 4), "1234");
        EXPECT_EQ(GetById(loaded.get()), 12.34f);
        EXPECT_TRUE(site.Changes().isEmpty()) << "a load announces nothing";
    }
    struct LoadCase {
        const char *progId;
        bool hasValue;
        Variant stored;
        const char *cells;
        float value;
    };
    // An empty store leaves both classes at 0. CtlLCD2_ reads a stored 1000 as its tenfold number,
    // so Value is 100 and the cells show points. An I2 and an R8 are converted to float, with
    // 999.9 as a double becoming the float nearest 999.9, which is still in range.
    const LoadCase loads[] = {
        {"Lumiq.CtlLCD", false, {}, "0000", 0.0f},
        {"Lumiq.CtlLCD2_", false, {}, "0000", 0.0f},
        {"Lumiq.CtlLCD2_", true, Variant::R4(1000.0f), "....", 100.0f},
        {"Lumiq.CtlLCD", true, Variant::I2(250), "2500", 250.0f},
        {"Lumiq.CtlLCD", true, Variant::R8(999.9), "9999", 999.9f},
    };
    for (const LoadCase &c : loads) {
        SCOPED_TRACE(std::string(c.progId) + (c.hasValue ? " stored " + c.stored.toString().toStdString() : " empty"));
        PropertyStore store;
        if (c.hasValue) store.Store("Value", c.stored);
        ControlRef lcd(Create(QString::fromLatin1(c.progId), &site, &store));
        EXPECT_EQ(Cells(lcd.get(), 4), QLatin1String(c.cells));
        EXPECT_EQ(GetById(lcd.get()), c.value);
    }
}

// CreateUnloaded skips InitNew, so this Load is the instance's first initialisation; its failure
// reaches the caller as TypeMismatch while the cells and Value stay at 0.
TEST(CtlLCD, LoadOfAWrongKindFailsToTheHost) {
    testhost::TestSite site;
    PropertyStore store;
    store.Store("Value", Variant::Str("not a number"));
    ControlRef lcd(testhost::CreateUnloaded("Lumiq.CtlLCD", &site));
    ErrorInfo error;
    EXPECT_FALSE(lcd->Load(store, &error));
    EXPECT_EQ(error.number, err::TypeMismatch);
    EXPECT_EQ(Cells(lcd.get(), 4), "0000");
    EXPECT_EQ(GetById(lcd.get()), 0.0f);
}

// Positions are in twips. CtlLCD puts digit cells at 210, 420, 630 and 1050, with the point cell
// Image2(4) at 840; CtlLCD2_ moves cell 2 to 840 and the point cell to 660, 120. Each cell is 225
// by 300 twips, which is 15 by 20 pixels at 15 twips per pixel.
TEST(CtlLCD, ElementsSitWhereEachLayoutPutsThem) {
    struct Place {
        int index;
        int lcdLeft, lcdTop, lcd2Left, lcd2Top;
    };
    const Place places[] = {
        {0, 210, 105, 210, 105}, {1, 420, 105, 420, 105}, {2, 630, 105, 840, 105},
        {3, 1050, 105, 1050, 105}, {4, 840, 105, 660, 120},
    };
    testhost::TestSite site;
    ControlRef lcd(Create("Lumiq.CtlLCD", &site));
    ControlRef lcd2(Create("Lumiq.CtlLCD2_", &site));
    for (const Place &p : places) {
        const QJsonObject a = Element(lcd.get(), "Image2", p.index);
        const QJsonObject b = Element(lcd2.get(), "Image2", p.index);
        EXPECT_EQ(a.value("left").toInt(), p.lcdLeft) << "CtlLCD Image2(" << p.index << ")";
        EXPECT_EQ(a.value("top").toInt(), p.lcdTop) << "CtlLCD Image2(" << p.index << ")";
        EXPECT_EQ(b.value("left").toInt(), p.lcd2Left) << "CtlLCD2_ Image2(" << p.index << ")";
        EXPECT_EQ(b.value("top").toInt(), p.lcd2Top) << "CtlLCD2_ Image2(" << p.index << ")";
        EXPECT_EQ(a.value("width").toInt(), 225);
        EXPECT_EQ(a.value("height").toInt(), 300);
    }
    // The ten digit pictures Image3(0..9) must sit at or below the control's 555-twip height.
    for (IControl *c : {lcd.get(), lcd2.get()}) {
        const QJsonObject frame = Element(c, "Image1");
        EXPECT_EQ(frame.value("picture").toString(), "frame");
        EXPECT_TRUE(frame.value("stretch").toBool());
        EXPECT_EQ(frame.value("width").toInt(), 1500);
        EXPECT_EQ(frame.value("height").toInt(), 555);
        for (int d = 0; d <= 9; ++d) {
            const QJsonObject store = Element(c, "Image3", d);
            EXPECT_EQ(store.value("picture").toString(), QString("glyph %1").arg(d));
            EXPECT_GE(store.value("top").toInt(), 555) << "the glyph store must lie outside the control";
        }
    }
}

// SetExtent reports success, yet the extent read back stays 1500 by 555 twips.
TEST(CtlLCD, HoldsItsFixedSize) {
    testhost::TestSite site;
    for (const char *progId : {"Lumiq.CtlLCD", "Lumiq.CtlLCD2_"}) {
        ControlRef lcd(Create(progId, &site));
        ErrorInfo error;
        ASSERT_TRUE(lcd->SetExtent(4000, 200, &error)) << error.number;
        int32_t w = 0, h = 0;
        lcd->GetExtent(&w, &h);
        EXPECT_EQ(w, 1500) << progId;
        EXPECT_EQ(h, 555) << progId;
    }
}

// Pixel (x, y) of digit cell `cell`'s glyph on the rendered surface.
QColor CellPixel(const QImage &image, int cellLeftTwips, int cellTopTwips, int x, int y) {
    // Twips to pixels at 15 per pixel: cell 0 at 210, 105 starts at pixel 14, 7.
    return image.pixelColor(cellLeftTwips / 15 + x, cellTopTwips / 15 + y);
}

// The surface is 1500 by 555 twips, or 100 by 37 pixels. The probes match the segment pixels of
// the picture tests: (12, 6) upper right, (7, 3) top, (12, 13) lower right, and (7, 14) inside the
// point's square.
TEST(CtlLCD, RendersAsAPanelMeter) {
    testhost::TestSite site;
    ControlRef lcd(Create("Lumiq.CtlLCD", &site));
    ASSERT_TRUE(testhost::Put(lcd.get(), "Value", Variant::R4(123.4f)).ok);
    const QImage image = QImage(testhost::SavePng(lcd.get(), "readouts/ctl_lcd_123.4.png"));
    ASSERT_EQ(image.size(), QSize(100, 37));
    const QColor green(0, 255, 0), black(0, 0, 0);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(185, 213, 214)) << "raised bevel, top left";
    EXPECT_EQ(image.pixelColor(99, 36), QColor(50, 84, 85)) << "raised bevel, bottom right";
    // "1": only the right uprights; "2": top bar and no lower right; point cell: its dot.
    EXPECT_EQ(CellPixel(image, 210, 105, 12, 6), green);
    EXPECT_EQ(CellPixel(image, 210, 105, 7, 3), black);
    EXPECT_EQ(CellPixel(image, 420, 105, 7, 3), green);
    EXPECT_EQ(CellPixel(image, 420, 105, 12, 13), black);
    EXPECT_EQ(CellPixel(image, 840, 105, 7, 14), green);
    EXPECT_EQ(CellPixel(image, 840, 105, 7, 3), black);

    ControlRef lcd2(Create("Lumiq.CtlLCD2_", &site));
    // Inside CtlLCD2_, 1000 becomes 10000, which is out of range, so each digit cell at 210, 420,
    // 840 and 1050 shows the point glyph.
    ASSERT_TRUE(testhost::Put(lcd2.get(), "Value", Variant::R4(1000.0f)).ok);
    const QImage points = QImage(testhost::SavePng(lcd2.get(), "readouts/ctl_lcd2_points.png"));
    for (int left : {210, 420, 840, 1050}) {
        EXPECT_EQ(CellPixel(points, left, 105, 7, 14), green) << "point in cell at " << left;
        EXPECT_EQ(CellPixel(points, left, 105, 7, 3), black) << "no digit in cell at " << left;
    }
    // The point cell lies partly under digit cell 2 and still shows its dot.
    EXPECT_EQ(CellPixel(points, 660, 120, 7, 14), green);
}

}  // namespace
