/*
 * Drives the angular gauge through the test host by its programmatic id and checks what a new, a
 * loaded, a repainted and a shown instance report. Passing an empty PropertyStore to Create gives
 * a loaded instance with the stored defaults, and omitting it gives a new one. The needle is read
 * back from the Line1 and Line2 elements: their x1/y1 ends are the tips and their x2/y2 ends the
 * shared pivot. Expected tips pass through OnGrid because the elements hold whole pixels. The site
 * records every announced property name, so tests compare those lists to see which puts announce.
 */
#include <control_view.h>
#include <create_control.h>
#include <frame/units.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <limits>

namespace {

using namespace quorvel;
using quorvel::testhost::Create;
using quorvel::testhost::Element;
using quorvel::testhost::Render;
using quorvel::testhost::SavePng;
using quorvel::testhost::ControlRef;
using quorvel::testhost::Get;
using quorvel::testhost::Put;
using quorvel::testhost::TestSite;

const QString kProgId = QStringLiteral("Lumiq.CtlAngular2_");

struct Needle {
    int x1, y1, x2, y2;  // Line1's outer end, then Line2's
    bool operator==(const Needle &) const = default;
};

// Lets gtest print a mismatched Needle as its two tips instead of raw bytes.
void PrintTo(const Needle &n, std::ostream *os)
{
    *os << "Line1 tip (" << n.x1 << ", " << n.y1 << "), Line2 tip (" << n.x2 << ", " << n.y2 << ")";
}

// Lines keep whole pixels, so a tip in twips reads back on the pixel grid.
int Grid(int twips) { return frame::PixelsToTwips(frame::TwipsToPixels(twips)); }
// For example, the library test expects a tip y of 11 twips to read back as 15, one whole pixel,
// so expected values from the needle math go through this before comparing.
Needle OnGrid(int x1, int y1, int x2, int y2) { return {Grid(x1), Grid(y1), Grid(x2), Grid(y2)}; }

// Reads one integer attribute of a named element as the host's element view reports it.
int Coord(IControl *c, const char *line, const char *key)
{
    return Element(c, QLatin1String(line)).value(QLatin1String(key)).toInt();
}

// Only the outer ends are compared, because the x2/y2 ends of both lines stay on the pivot, as the
// first test checks for 990, 1095.
Needle Tips(IControl *c)
{
    return {Coord(c, "Line1", "x1"), Coord(c, "Line1", "y1"), Coord(c, "Line2", "x1"), Coord(c, "Line2", "y1")};
}

// Tips as the element design has them, before any put or repaint has moved the needle.
const Needle kDesign{1440, 720, 480, 840};

// ASSERT_TRUE inside a helper returns only from MustPut, so the calling test keeps running after a
// failed put; the message names the property and the host's error.
void MustPut(IControl *c, const char *name, const Variant &v)
{
    const auto r = Put(c, QLatin1String(name), v);
    ASSERT_TRUE(r.ok) << name << ": error " << r.error.number << " " << r.error.description.toStdString();
}

// The text a label element shows, which is separate from the Caption property: a new instance
// keeps its design text while Caption reads empty.
QString Caption(IControl *c, const char *label)
{
    return Element(c, QLatin1String(label)).value(QStringLiteral("caption")).toString();
}

// Loading from an empty store sets defaults a new instance lacks: Value 220, both zone widths
// 16.25 and both captions "default", which the labels also show.
TEST(Gauge, NewInstanceDiffersFromALoadedOne)
{
    TestSite site;
    ControlRef fresh(Create(kProgId, &site));
    const struct {
        const char *name;
        Variant fresh, loaded;
    } expected[] = {
        {"Value", Variant::R4(0), Variant::R4(220)},      {"Max", Variant::R4(300), Variant::R4(300)},
        {"MIN", Variant::R4(0), Variant::R4(0)},          {"AlarmHigh", Variant::R4(260), Variant::R4(260)},
        {"AlarmLow", Variant::R4(160), Variant::R4(160)}, {"Ang1", Variant::R4(0), Variant::R4(16.25f)},
        {"Ang2", Variant::R4(0), Variant::R4(16.25f)},    {"AngPic", Variant::I2(0), Variant::I2(0)},
        {"Caption", Variant::Str(""), Variant::Str("default")},
        {"Caption2", Variant::Str(""), Variant::Str("default")},
    };
    PropertyStore empty;
    ControlRef loaded(Create(kProgId, &site, &empty));
    for (const auto &e : expected) {
        EXPECT_EQ(Get(fresh.get(), QLatin1String(e.name)).value, e.fresh) << "new " << e.name;
        EXPECT_EQ(Get(loaded.get(), QLatin1String(e.name)).value, e.loaded) << "loaded " << e.name;
    }
    EXPECT_EQ(Caption(fresh.get(), "Label1"), QStringLiteral("仪表"));
    EXPECT_EQ(Caption(fresh.get(), "Label2"), QStringLiteral("Volt"));
    EXPECT_EQ(Caption(loaded.get(), "Label1"), QStringLiteral("default"));
    EXPECT_EQ(Caption(loaded.get(), "Label2"), QStringLiteral("default"));
    // Changes() holds every name announced to the site, and creation and load must add none.
    EXPECT_TRUE(site.Changes().isEmpty()) << "neither a new instance nor a load announces";

    // Neither moves the needle: that waits for a put or a repaint.
    EXPECT_EQ(Tips(fresh.get()), kDesign);
    EXPECT_EQ(Tips(loaded.get()), kDesign);

    // Outer zones of width 0 on a new instance: 100 lies in the low zone, at its left end.
    MustPut(fresh.get(), "Value", Variant::R4(100));
    // These are the same tips as Value 0 in the worked table, because both sit at 25 degrees, the
    // arc's left end.
    EXPECT_EQ(Tips(fresh.get()), OnGrid(-6, 631, 193, 724));
    // The pivot ends stay at (990, 1095), the centre the needle math turns about.
    EXPECT_EQ(Coord(fresh.get(), "Line1", "x2"), 990);
    EXPECT_EQ(Coord(fresh.get(), "Line2", "y2"), 1095);
}

TEST(Gauge, RepaintMovesALoadedNeedleToItsValue)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    // The repaint applies Value 220. The normal zone runs from 41.25 to 138.75 degrees over 160 to
    // 260, so 220, six tenths in, gives 41.25 + 0.6 × 97.5 = 99.75.
    Render(c.get());
    EXPECT_EQ(Tips(c.get()), OnGrid(1177, 11, 1140, 228)) << "220 at 99.75 degrees";
}

// Each repaint moves the needle; moving it must not ask for yet another repaint.
TEST(Gauge, ShownGaugeSettlesAfterItsFirstPaints)
{
    // Counts paint events reaching the control's widget and returns false so each one still
    // paints.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    QWidget *surface = c->Widget();
    surface->installEventFilter(&counter);
    // Showing the top window starts real painting; the loop then pumps events for 300 ms in slices
    // of at most 20 ms.
    surface->window()->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(counter.paints, 1);
    // An upper bound of five catches a needle move that schedules yet another repaint, which would
    // keep the count climbing.
    EXPECT_LE(counter.paints, 5);
    EXPECT_EQ(Tips(c.get()), OnGrid(1177, 11, 1140, 228));
    surface->removeEventFilter(&counter);
}

// Each put moves the needle at once. 0 and 300 are the arc ends at 25 and 155 degrees, 160 and 260
// are the zone bounds, and values off the scale point straight down below the pivot.
TEST(Gauge, WorkedReadingsPlaceBothTips)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    const struct {
        float value;
        Needle tips;
    } rows[] = {
        {0, OnGrid(-6, 631, 193, 724)},      {160, OnGrid(163, 370, 329, 515)},
        {220, OnGrid(1177, 11, 1140, 228)},  {260, OnGrid(1818, 370, 1652, 515)},
        {300, OnGrid(1987, 631, 1788, 724)}, {301, OnGrid(990, 2196, 990, 1976)},
        {-1, OnGrid(990, 2196, 990, 1976)},
    };
    for (const auto &r : rows) {
        MustPut(c.get(), "Value", Variant::R4(r.value));
        EXPECT_EQ(Tips(c.get()), r.tips) << "value " << r.value;
    }
}

TEST(Gauge, OnlyValueMaxAndMinAnnounceAndOnlyNumbersMoveTheNeedle)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    MustPut(c.get(), "Value", Variant::R4(220));
    const Needle at220 = Tips(c.get());
    MustPut(c.get(), "Caption", Variant::Str(QStringLiteral("Input")));
    MustPut(c.get(), "Caption2", Variant::Str(QStringLiteral("V")));
    // 30008 names a library picture; caption and picture puts must leave the needle where 220 put
    // it.
    MustPut(c.get(), "AngPic", Variant::I2(30008));
    EXPECT_EQ(Tips(c.get()), at220);
    EXPECT_EQ(Caption(c.get(), "Label1"), QStringLiteral("Input"));
    EXPECT_EQ(Caption(c.get(), "Label2"), QStringLiteral("V"));

    MustPut(c.get(), "AlarmLow", Variant::R4(200));
    MustPut(c.get(), "AlarmHigh", Variant::R4(250));
    MustPut(c.get(), "Ang1", Variant::R4(30));
    MustPut(c.get(), "Ang2", Variant::R4(30));
    // The bound and width puts move the needle by themselves, though Value stays 220.
    EXPECT_NE(Tips(c.get()), at220) << "the zones moved under the needle";
    // Only the Value put of 220 above has been announced; the six later puts add nothing.
    EXPECT_TRUE(site.Changes().size() == 1) << site.Changes().join(',').toStdString();

    MustPut(c.get(), "Value", Variant::R4(220));
    MustPut(c.get(), "Max", Variant::R4(300));
    MustPut(c.get(), "MIN", Variant::R4(0));
    // Each Value put announces, even of an unchanged 220, and Max announces under the upper-case
    // name MAX.
    EXPECT_EQ(site.Changes(), (QStringList{"Value", "Value", "MAX", "MIN"}));
}

TEST(Gauge, ZeroWidthZoneReadsItsBoundInsteadOfFailing)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    // No low zone: a reading of 0 (a mains failure) sits where the normal zone starts.
    MustPut(c.get(), "AlarmLow", Variant::R4(0));
    MustPut(c.get(), "Value", Variant::R4(0));
    EXPECT_EQ(Tips(c.get()), OnGrid(163, 370, 329, 515)) << "41.25 degrees";

    // AlarmHigh equal to Max empties the high zone the same way, so 300 reads at 155 - 16.25.
    MustPut(c.get(), "AlarmHigh", Variant::R4(300));
    MustPut(c.get(), "Value", Variant::R4(300));
    EXPECT_EQ(Tips(c.get()), OnGrid(1818, 370, 1652, 515)) << "138.75 degrees";
}

TEST(Gauge, FloatingPointFaultGoesToTheCallerKeepingValueAndNeedle)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    MustPut(c.get(), "Value", Variant::R4(160));
    const Needle before = Tips(c.get());

    const float inf = std::numeric_limits<float>::infinity();
    // An infinite zone width makes the angle overflow. The put reports err::Overflow yet keeps the
    // stored infinity, while the needle stays where it was.
    const auto r = Put(c.get(), QStringLiteral("Ang1"), Variant::R4(inf));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.number, err::Overflow);
    EXPECT_EQ(Get(c.get(), QStringLiteral("Ang1")).value, Variant::R4(inf));
    EXPECT_EQ(Tips(c.get()), before);

    // A repaint meets the same fault with no caller to tell: the needle stays.
    Render(c.get());
    EXPECT_EQ(Tips(c.get()), before);
}

TEST(Gauge, AngPicNamesOnlyLibraryPictures)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    // The built-in face, with the green normal band through pixel (66, 10).
    const QImage builtIn = Render(c.get());

    MustPut(c.get(), "AngPic", Variant::I2(30008));
    EXPECT_EQ(Get(c.get(), QStringLiteral("AngPic")).value, Variant::I2(30008));
    const QImage replaced = Render(c.get());
    // Outside the 16 x 15 picture the surface's own silver shows where the band was.
    EXPECT_EQ(QColor(builtIn.pixel(66, 10)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(replaced.pixel(66, 10)), QColor(192, 192, 192));

    // 0 names no picture, so the put fails with ResourceNotFound, keeps 30008 and renders the same
    // image.
    const auto r = Put(c.get(), QStringLiteral("AngPic"), Variant::I2(0));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.number, err::ResourceNotFound);
    EXPECT_EQ(Get(c.get(), QStringLiteral("AngPic")).value, Variant::I2(30008));
    EXPECT_EQ(Render(c.get()), replaced);

    // A load ignores a number that names no picture and keeps it.
    PropertyStore missing;
    missing.Store(QStringLiteral("AngPic"), Variant::I2(5));
    ControlRef loaded(Create(kProgId, &site, &missing));
    // 5 is kept as read, while the render still shows the built-in green band.
    EXPECT_EQ(Get(loaded.get(), QStringLiteral("AngPic")).value, Variant::I2(5));
    EXPECT_EQ(QColor(Render(loaded.get()).pixel(66, 10)), QColor(0, 255, 0));
}

TEST(Gauge, LoadStopsAtAKeyThatCannotBeConvertedKeepingWhatItRead)
{
    TestSite site;
    PropertyStore bad;
    bad.Store(QStringLiteral("Value"), Variant::R4(42));
    bad.Store(QStringLiteral("MIN"), Variant::Str(QStringLiteral("low")));
    bad.Store(QStringLiteral("Caption"), Variant::Str(QStringLiteral("Input")));
    // CreateUnloaded skips the load so the test can call Load itself and see its error.
    ControlRef c(testhost::CreateUnloaded(kProgId, &site));
    ErrorInfo error;
    // The string under MIN cannot become a number, so Load fails with TypeMismatch. Value, read
    // before it, is kept, while Caption and Label1 are left as a new instance has them.
    EXPECT_FALSE(c->Load(bad, &error));
    EXPECT_EQ(error.number, err::TypeMismatch);
    EXPECT_EQ(Get(c.get(), QStringLiteral("Value")).value, Variant::R4(42));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Max")).value, Variant::R4(300));
    EXPECT_EQ(Get(c.get(), QStringLiteral("Caption")).value, Variant::Str(QString())) << "not read yet";
    EXPECT_EQ(Caption(c.get(), "Label1"), QStringLiteral("仪表"));
}

TEST(Gauge, SaveWritesTenKeysAndLoadRestoresThem)
{
    TestSite site;
    ControlRef fresh(Create(kProgId, &site));
    PropertyStore saved;
    ErrorInfo error;
    ASSERT_TRUE(fresh->Save(saved, &error));
    // Keys are written in this order, with Max under the name MAX; a new instance's zero zone
    // widths and empty captions are saved as they are.
    EXPECT_EQ(saved.Keys(), (QStringList{"Value", "MAX", "MIN", "AlarmHigh", "AlarmLow", "Caption", "Caption2",
                                         "AngPic", "Ang1", "Ang2"}));
    // Empty captions are stored too, so the next load blanks both labels.
    ControlRef loaded(Create(kProgId, &site, &saved));
    EXPECT_EQ(Caption(loaded.get(), "Label1"), QString());
    EXPECT_EQ(Caption(loaded.get(), "Label2"), QString());
    // The saved 0 wins over the 16.25 that an empty store would give.
    EXPECT_EQ(Get(loaded.get(), QStringLiteral("Ang1")).value, Variant::R4(0));

    MustPut(loaded.get(), "Value", Variant::R4(123.5f));
    MustPut(loaded.get(), "Caption2", Variant::Str(QStringLiteral("Hz")));
    MustPut(loaded.get(), "AngPic", Variant::I2(30001));
    PropertyStore again;
    ASSERT_TRUE(loaded->Save(again, &error));
    ControlRef restored(Create(kProgId, &site, &again));
    // Every property must come back equal after a second save and load.
    for (const char *name : {"Value", "Max", "MIN", "AlarmHigh", "AlarmLow", "Caption", "Caption2", "AngPic", "Ang1", "Ang2"})
        EXPECT_EQ(Get(restored.get(), QLatin1String(name)).value, Get(loaded.get(), QLatin1String(name)).value) << name;
}

TEST(Gauge, HoldsItsFixedSizeAndRendersAPanelMeter)
{
    TestSite site;
    PropertyStore empty;
    ControlRef c(Create(kProgId, &site, &empty));
    ErrorInfo error;
    // SetExtent succeeds, but the size stays 1995 by 1200 twips.
    ASSERT_TRUE(c->SetExtent(500, 4000, &error));
    int32_t w = 0, h = 0;
    c->GetExtent(&w, &h);
    EXPECT_EQ(w, 1995);
    EXPECT_EQ(h, 1200);

    MustPut(c.get(), "Caption", Variant::Str(QStringLiteral("Output")));
    MustPut(c.get(), "Caption2", Variant::Str(QStringLiteral("Volt")));
    const QImage img = Render(c.get());
    // 133 by 80 pixels is that size at 15 twips a pixel.
    ASSERT_EQ(img.size(), QSize(133, 80));
    EXPECT_EQ(QColor(img.pixel(10, 40)), QColor(255, 0, 0)) << "low zone";
    EXPECT_EQ(QColor(img.pixel(66, 8)), QColor(0, 255, 0)) << "normal zone";
    EXPECT_EQ(QColor(img.pixel(119, 39)), QColor(255, 0, 0)) << "high zone";
    // The white needle of 220 leans right of the vertical, from the pivot up to the band.
    EXPECT_EQ(QColor(img.pixel(72, 40)), QColor(Qt::white));
    SavePng(c.get(), QStringLiteral("instruments/gauge_220.png"));
}

}  // namespace
