/*
 * Loads the control library from QUORVEL_LIBRARY_PATH. For each readout it creates an instance,
 * calls InitNew, puts Value, saves to a property file, loads into a fresh instance and gets Value
 * again. The cells and the stored Variant are checked along the way.
 */
#include "readout_view.h"

#include <library_loader.h>
#include <property_file.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace quorvel;
using quorvel::readouttest::Cells;

// Each readout, by programmatic name from the shared library: put, see the cells, save to a
// property file, reload into a new instance and see the same cells again.
TEST(ReadoutsInTheLibrary, CreatePutSaveReload) {
    struct Case {
        const char *progId;
        DispId valueId;
        float value;
        int cells;
        const char *shown;
        Variant stored;
    };
    // CtlPercent uses its own dispatch id and five cells, which include the point character, so
    // 63.25 spells "63.25"; CtlLCD2_ stores the tenfold 123.4 while Value reads back as 12.34.
    const Case cases[] = {
        {"Lumiq.CtlLCD", 0x68030000, 230.5f, 4, "2305", Variant::R4(230.5f)},
        {"Lumiq.CtlLCD2_", 0x68030000, 12.34f, 4, "1234", Variant::R4(123.4f)},
        {"Lumiq.CtlPercent", 0x68030001, 63.25f, 5, "63.25", Variant::R4(63.25f)},
    };
    QString error;
    // Open gives a false handle and fills error when the library cannot be loaded.
    auto lib = host::ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error);
    ASSERT_TRUE(lib) << error.toStdString();
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progId);
        testhost::TestSite site;
        ErrorInfo info;
        testhost::ControlRef control(lib->Create(QString::fromLatin1(c.progId), &site, &info));
        ASSERT_TRUE(control.get()) << info.description.toStdString();
        ASSERT_TRUE(control->InitNew(&info));
        Variant v = Variant::R4(c.value);
        ASSERT_TRUE(control->Invoke(c.valueId, InvokeKind::PropertyPut, &v, 1, nullptr, &info))
            << info.description.toStdString();
        EXPECT_EQ(Cells(control.get(), c.cells), QLatin1String(c.shown));

        PropertyStore store;
        ASSERT_TRUE(host::SaveControl(control.get(), &store, &info));
        Variant stored;
        ASSERT_TRUE(store.Lookup(QStringLiteral("Value"), &stored));
        EXPECT_EQ(stored, c.stored);
        // Each readout gets its own file in the temporary directory, which QTemporaryDir removes
        // when it goes out of scope.
        const QString file = dir.filePath(QString::fromLatin1(c.progId) + QStringLiteral(".qvp"));
        ASSERT_TRUE(host::SavePropertyFile(file, store, &error)) << error.toStdString();

        PropertyStore loaded;
        ASSERT_TRUE(host::LoadPropertyFile(file, &loaded, &error)) << error.toStdString();
        testhost::ControlRef again(lib->Create(QString::fromLatin1(c.progId), &site, &info));
        ASSERT_TRUE(again.get());
        // The reloaded instance gets Load without a prior InitNew.
        ASSERT_TRUE(again->Load(loaded, &info)) << info.description.toStdString();
        again->Widget()->grab();  // CtlPercent draws on its next paint
        EXPECT_EQ(Cells(again.get(), c.cells), QLatin1String(c.shown));
        Variant back;
        ASSERT_TRUE(again->Invoke(c.valueId, InvokeKind::PropertyGet, nullptr, 0, &back, &info));
        EXPECT_EQ(back, Variant::R4(c.value));
    }
}

}  // namespace
