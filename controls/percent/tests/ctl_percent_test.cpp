/*
 * Drives CtlPercent through its dispatch interface and the test host, which reports each element's
 * state as JSON and spells the cells as text. The tests cover the digits in both modes, the
 * clearing of stale pictures, and saving and loading with the display held until the next paint.
 * They also check the label's looks and the cell layout, the number of paint events while the
 * digits change, and the pixels of a rendered image. Puts by id go through Invoke, and puts by
 * name through testhost::Put.
 */
#include "readout_view.h"

#include <control_view.h>
#include <create_control.h>

#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

using namespace quorvel;
using quorvel::readouttest::Cells;
using quorvel::testhost::Create;
using quorvel::testhost::Element;
using quorvel::testhost::ControlRef;

// The same dispatch ids the control declares, so these puts and gets go straight to Invoke without
// a name lookup.
constexpr DispId kModeId = 0x68030000;
constexpr DispId kValueId = 0x68030001;

// Passes one argument as a PropertyPut; a failure is recorded with its error number and also
// returned, so callers can ASSERT on it.
bool PutById(IControl *c, DispId id, Variant v) {
    ErrorInfo error;
    const bool ok = c->Invoke(id, InvokeKind::PropertyPut, &v, 1, nullptr, &error);
    EXPECT_TRUE(ok) << "put " << id << ": error " << error.number;
    return ok;
}

// On failure the expectation records the error number and a default Variant is returned.
Variant GetById(IControl *c, DispId id) {
    Variant result;
    ErrorInfo error;
    EXPECT_TRUE(c->Invoke(id, InvokeKind::PropertyGet, nullptr, 0, &result, &error)) << error.number;
    return result;
}

QJsonObject Label(IControl *c) { return Element(c, "Label1"); }

TEST(CtlPercent, ShowsTheWorkedDisplaysInBothModes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        const char *number;   // cells 0..4 in number mode
        const char *percent;  // in percent mode, the fifth under the sign
    };
    // Number mode accepts 0..99999 and percent mode 0..9999, so 99999 and 9999.5 turn to points
    // only in percent mode. Spaces after the fitted text read as zeros, so 5.5 shows "5.500". Text
    // longer than five cells is cut, so 12.3456 shows "12.34".
    const Case cases[] = {
        {0.0f, "0.000", "0.000"},        {5.5f, "5.500", "5.500"},      {12.34f, "12.34", "12.34"},
        {50.0f, "50.00", "50.00"},       {100.0f, "100.0", "100.0"},    {1234.5f, "1234.", "1234."},
        {9999.0f, "9999.", "9999."},     {99999.0f, "99999", "....."}, {100000.0f, ".....", "....."},
        {-1.0f, ".....", "....."},       {9999.5f, "9999.", "....."},  {99999.5f, ".....", "....."},
        {0.0004f, "0.000", "0.000"},     {12.3456f, "12.34", "12.34"}, {nan, ".....", "....."},
    };
    testhost::TestSite site;
    ControlRef pct(Create("Lumiq.CtlPercent", &site));
    for (const Case &c : cases) {
        SCOPED_TRACE("Value " + std::to_string(c.value));
        for (bool mode : {false, true}) {
            // Changes is cleared on each pass, so the check below sees only the two puts, Mode
            // then Value in put order.
            site.Changes().clear();
            ASSERT_TRUE(PutById(pct.get(), kModeId, Variant::Bool(mode)));
            ASSERT_TRUE(PutById(pct.get(), kValueId, Variant::R4(c.value)));
            EXPECT_EQ(site.Changes(), (QStringList{"Mode", "Value"}));
            EXPECT_EQ(Cells(pct.get(), 5), QLatin1String(mode ? c.percent : c.number)) << "Mode " << mode;
            EXPECT_EQ(Label(pct.get()).value("opaque").toBool(), mode);
            EXPECT_EQ(Label(pct.get()).value("caption").toString(), mode ? "%" : "");
            // Stored as put, also when the display shows points.
            const float back = GetById(pct.get(), kValueId).toR4();
            // NaN never compares equal to itself, so it is checked with isnan.
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(back));
            else
                EXPECT_EQ(back, c.value);
            EXPECT_EQ(GetById(pct.get(), kModeId), Variant::Bool(mode));
        }
    }
}

TEST(CtlPercent, NoPictureOutlivesTheNumberThatPutIt) {
    testhost::TestSite site;
    ControlRef pct(Create("Lumiq.CtlPercent", &site));
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(5.5f)).ok);  // point in cell 1
    ASSERT_EQ(Cells(pct.get(), 5), "5.500");
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(100.0f)).ok);  // point in cell 3
    // Cell 1 goes back to glyph 0 because every refresh starts each cell from 0 before placing
    // characters.
    EXPECT_EQ(Cells(pct.get(), 5), "100.0");
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(-3.0f)).ok);
    ASSERT_EQ(Cells(pct.get(), 5), ".....");
    // 12345 lies inside number mode's 0..99999 and replaces all five points.
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(12345.0f)).ok);
    EXPECT_EQ(Cells(pct.get(), 5), "12345");
    // Switching the mode alone changes the range.
    ASSERT_TRUE(testhost::Put(pct.get(), "Mode", Variant::Bool(true)).ok);
    EXPECT_EQ(Cells(pct.get(), 5), ".....");
    // Mode put as a 16-bit integer 0 is converted to false, and the digits come back.
    ASSERT_TRUE(testhost::Put(pct.get(), "Mode", Variant::I2(0)).ok);
    EXPECT_EQ(Cells(pct.get(), 5), "12345");
}

TEST(CtlPercent, SavesOnlyWhatDiffersFromTheDefaultsAndLoadsWithoutDrawing) {
    testhost::TestSite site;
    // A fresh control saves nothing, since both properties still equal their defaults.
    PropertyStore empty;
    {
        ControlRef fresh(Create("Lumiq.CtlPercent", &site));
        ErrorInfo error;
        ASSERT_TRUE(fresh->Save(empty, &error));
        EXPECT_TRUE(empty.IsEmpty()) << empty.Keys().join(",").toStdString();
    }
    {
        // Loading from the empty store leaves both properties at their defaults.
        ControlRef loaded(Create("Lumiq.CtlPercent", &site, &empty));
        EXPECT_EQ(GetById(loaded.get(), kValueId), Variant::R4(0.0f));
        EXPECT_EQ(GetById(loaded.get(), kModeId), Variant::Bool(false));
        // Until the next paint it still shows what it was built with.
        EXPECT_EQ(Label(loaded.get()).value("caption").toString(), "%");
        // grab renders the widget, which runs Paint and so refreshes both the cells and the label.
        loaded->Widget()->grab();
        EXPECT_EQ(Cells(loaded.get(), 5), "0.000");
        EXPECT_FALSE(Label(loaded.get()).value("opaque").toBool());
        EXPECT_EQ(Label(loaded.get()).value("caption").toString(), "");
    }
    PropertyStore store;
    {
        ControlRef pct(Create("Lumiq.CtlPercent", &site));
        ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(42.5f)).ok);
        ASSERT_TRUE(testhost::Put(pct.get(), "Mode", Variant::Bool(true)).ok);
        ErrorInfo error;
        ASSERT_TRUE(pct->Save(store, &error));
        // Keys come in WriteProperties order, Value then Mode.
        EXPECT_EQ(store.Keys(), (QStringList{"Value", "Mode"}));
        // Entry 1 is Mode's, stored as the Boolean put.
        EXPECT_EQ(store.Entries()[1].second, Variant::Bool(true));
    }
    site.Changes().clear();
    ControlRef loaded(Create("Lumiq.CtlPercent", &site, &store));
    EXPECT_TRUE(site.Changes().isEmpty()) << "a load announces nothing";
    EXPECT_EQ(Cells(loaded.get(), 5), "00000") << "a load waits for the next paint";
    loaded->Widget()->grab();
    EXPECT_EQ(Cells(loaded.get(), 5), "42.50");
    EXPECT_EQ(Label(loaded.get()).value("caption").toString(), "%");
}

TEST(CtlPercent, LabelAndLayout) {
    testhost::TestSite site;
    ControlRef pct(Create("Lumiq.CtlPercent", &site));
    const QJsonObject label = Label(pct.get());
    EXPECT_EQ(label.value("caption").toString(), "%");
    EXPECT_TRUE(label.value("opaque").toBool());
    // The colours are spelled as the 32-bit values the constructor set.
    EXPECT_EQ(label.value("foreColor").toString(), "0x0000FF00");
    EXPECT_EQ(label.value("backColor").toString(), "0x00000000");
    EXPECT_EQ(label.value("alignment").toString(), "center");
    EXPECT_TRUE(label.value("bold").toBool());
    EXPECT_EQ(label.value("font").toString(), QString::fromUtf8("宋体"));
    EXPECT_EQ(label.value("fontPoints").toDouble(), 18.0);
    EXPECT_EQ(label.value("left").toInt(), 1080);
    EXPECT_EQ(label.value("top").toInt(), 90);
    for (int cell = 0; cell < 5; ++cell) {
        const QJsonObject image = Element(pct.get(), "Image2", cell);
        EXPECT_EQ(image.value("left").toInt(), 120 + 240 * cell) << cell;
        EXPECT_EQ(image.value("top").toInt(), 120) << cell;
    }
    // Store index 10 holds the point picture.
    EXPECT_EQ(Element(pct.get(), "Image3", 10).value("picture").toString(), "point");
    ErrorInfo error;
    // After asking for 100 by 100 the extent is still 1500 by 555 twips, which at 15 twips a pixel
    // is the 100 by 37 image checked below.
    ASSERT_TRUE(pct->SetExtent(100, 100, &error));
    int32_t w = 0, h = 0;
    pct->GetExtent(&w, &h);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 555);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counts every Paint event the widget receives while the filter is installed.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // Returning false lets the event reach the widget, so counting never changes what is
        // painted.
        return false;
    }
};

TEST(CtlPercent, PaintingSettlesWhileTheDigitsChange) {
    testhost::TestSite site;
    ControlRef pct(Create("Lumiq.CtlPercent", &site));
    // The label turns transparent and every cell changes inside the first paint.
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(87.5f)).ok);
    PaintCounter counter;
    QWidget *surface = pct->Widget();
    surface->installEventFilter(&counter);
    surface->window()->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 5) << "each paint must not ask for another";
    EXPECT_EQ(Cells(pct.get(), 5), "87.50");
    surface->removeEventFilter(&counter);
}

TEST(CtlPercent, RendersAsAPanelMeter) {
    testhost::TestSite site;
    ControlRef pct(Create("Lumiq.CtlPercent", &site));
    ASSERT_TRUE(testhost::Put(pct.get(), "Mode", Variant::Bool(true)).ok);
    ASSERT_TRUE(testhost::Put(pct.get(), "Value", Variant::R4(12.5f)).ok);
    // At 15 twips a pixel, cell n starts at pixel 8 + 16·n and every cell's top is at pixel 8, so
    // cell 2 starts at 40 and cell 4 at 72.
    const QImage image(testhost::SavePng(pct.get(), "readouts/ctl_percent_12.5.png"));
    ASSERT_EQ(image.size(), QSize(100, 37));
    const QColor green(0, 255, 0), black(0, 0, 0);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(185, 213, 214));
    // Cell 0 is "1": right upright lit, top bar dark. Cell 2 is the point.
    EXPECT_EQ(image.pixelColor(8 + 12, 8 + 6), green);
    EXPECT_EQ(image.pixelColor(8 + 7, 8 + 3), black);
    EXPECT_EQ(image.pixelColor(40 + 7, 8 + 14), green);
    // The sign covers cell 4 with green on black: some green inside the label, none outside the sign.
    int signGreen = 0;
    // The loop spans the label's box in pixels: 1080..1425 twips across gives 72..95, and 90..405
    // down gives 6..27.
    for (int y = 6; y < 27; ++y)
        for (int x = 72; x < 95; ++x) signGreen += image.pixelColor(x, y).green() > 128;
    EXPECT_GT(signGreen, 10);

    // Back in number mode the label turns transparent and empty, letting cell 4's glyph show
    // through.
    ASSERT_TRUE(testhost::Put(pct.get(), "Mode", Variant::Bool(false)).ok);
    const QImage number(testhost::SavePng(pct.get(), "readouts/ctl_percent_12.5_number.png"));
    // Cell 4 now shows its glyph 0 through the transparent label: both uprights, no middle bar.
    EXPECT_EQ(number.pixelColor(72 + 3, 8 + 6), green);
    EXPECT_EQ(number.pixelColor(72 + 7, 8 + 10), black);
}

}  // namespace
