/*
 * Opens the built control library from QUORVEL_LIBRARY_PATH and checks it as a host would meet it.
 * One test reads the library's type description and checks each instrument's dispatch interface,
 * member by member, for its name, dispatch id and get or put kind. The other creates each
 * instrument by programmatic name, puts a value by dispatch id, saves through a property file and
 * loads a new instance. It expects the reloaded control to show the same element value and return
 * the same value from a get.
 */
#include <control_view.h>
#include <library_loader.h>
#include <property_file.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>
#include <QWidget>

namespace {

using namespace quorvel;
using quorvel::testhost::Element;
using quorvel::testhost::SavePng;

// EXPECT rather than ASSERT, so a failed open reports the error and returns null; callers assert
// on the result.
std::unique_ptr<host::ControlLibrary> OpenLibrary()
{
    QString error;
    auto lib = host::ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error);
    EXPECT_TRUE(lib) << error.toStdString();
    return lib;
}

// Hosts bind by dispatch id, so the library's own description must carry the ids in slot order.
TEST(InstrumentsInTheLibrary, TypeLibraryListsEachPropertyWithItsDispatchId)
{
    struct Slot {
        const char *name;
        int dispid;
    };
    // Ids count down from the first slot, and the thermometer and network-client classes share one
    // table.
    const std::vector<Slot> therm = {{"Caption", 0x68030003}, {"Value", 0x68030002}, {"Max", 0x68030001}, {"MIN", 0x68030000}};
    const std::vector<Slot> gauge = {{"Value", 0x68030009},    {"Max", 0x68030008},       {"MIN", 0x68030007},
                                     {"AlarmLow", 0x68030006}, {"AlarmHigh", 0x68030005}, {"Caption", 0x68030004},
                                     {"Caption2", 0x68030003}, {"AngPic", 0x68030002},    {"Ang1", 0x68030001},
                                     {"Ang2", 0x68030000}};
    const struct {
        const char *className;
        const char *interfaceName;
        const std::vector<Slot> &order;
    } classes[] = {{"CtlTherm", "_CtlTherm", therm}, {"CtlNetClient", "_CtlNetClient", therm}, {"CtlAngular2_", "_CtlAngular2_", gauge}};

    auto lib = OpenLibrary();
    ASSERT_TRUE(lib);
    const QJsonArray all = lib->TypeLibrary().value(QStringLiteral("classes")).toArray();
    for (const auto &c : classes) {
        SCOPED_TRACE(c.className);
        QJsonObject dispatch;
        // When no class carries the name, dispatch stays empty and the assert below stops this
        // case.
        for (const QJsonValue &v : all)
            if (v.toObject().value(QStringLiteral("name")).toString() == QLatin1String(c.className))
                dispatch = v.toObject().value(QStringLiteral("dispatch")).toObject();
        ASSERT_FALSE(dispatch.isEmpty());
        EXPECT_EQ(dispatch.value(QStringLiteral("name")).toString(), QLatin1String(c.interfaceName));
        const QJsonArray members = dispatch.value(QStringLiteral("members")).toArray();
        // Each property takes two members, its get and then its put.
        ASSERT_EQ(members.size(), static_cast<qsizetype>(c.order.size() * 2));
        for (qsizetype i = 0; i < members.size(); ++i) {
            const QJsonObject m = members[i].toObject();
            // Halving the member index gives the slot that both members of a pair belong to.
            const Slot &s = c.order[static_cast<size_t>(i / 2)];
            EXPECT_EQ(m.value(QStringLiteral("name")).toString(), QLatin1String(s.name)) << "slot " << i;
            // Ids are stored as text: 0x followed by eight lower-case hex digits, zero-padded.
            EXPECT_EQ(m.value(QStringLiteral("dispid")).toString(), QStringLiteral("0x%1").arg(s.dispid, 8, 16, QLatin1Char('0')))
                << s.name;
            EXPECT_EQ(m.value(QStringLiteral("kind")).toString(), QLatin1String(i % 2 ? "put" : "get")) << s.name;
        }
    }
}

// Each instrument by programmatic name: a put by dispatch id, saved to a property file, loaded
// into a new instance that shows the same, and rendered.
TEST(InstrumentsInTheLibrary, CreatePutSaveReloadRender)
{
    struct Case {
        const char *progId;
        DispId id;
        Variant value;
        const char *element;
        const char *key;
        QJsonValue shown;
    };
    const Case cases[] = {
        {"Lumiq.CtlTherm", 0x68030002, Variant::R4(42), "Label1", "caption", QStringLiteral("42℃")},
        // 0.42 x 2175 + 570 = 1483.5 twips, 99 whole pixels: 1485 tall, its top at 2745 - 1485.
        {"Lumiq.CtlNetClient", 0x68030002, Variant::R4(42), "Shape1", "top", 2745 - 1485},
        // 99.75 degrees: the long line's tip at (1177, 11) lands on pixel row 1.
        {"Lumiq.CtlAngular2_", 0x68030009, Variant::R4(220), "Line1", "y1", 15},
    };
    auto lib = OpenLibrary();
    ASSERT_TRUE(lib);
    QTemporaryDir dir;
    QString error;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progId);
        testhost::TestSite site;
        ErrorInfo info;
        PropertyStore empty;
        // Create here takes no store, so the empty store is loaded explicitly before the put.
        testhost::ControlRef control(lib->Create(QLatin1String(c.progId), &site, &info));
        ASSERT_TRUE(control.get()) << info.description.toStdString();
        ASSERT_TRUE(control->Load(empty, &info)) << info.description.toStdString();
        Variant v = c.value;
        ASSERT_TRUE(control->Invoke(c.id, InvokeKind::PropertyPut, &v, 1, nullptr, &info)) << info.description.toStdString();
        EXPECT_EQ(Element(control.get(), QLatin1String(c.element)).value(QLatin1String(c.key)), c.shown);

        PropertyStore store;
        ASSERT_TRUE(host::SaveControl(control.get(), &store, &info));
        const QString file = dir.filePath(QLatin1String(c.progId) + QStringLiteral(".qvp"));
        ASSERT_TRUE(host::SavePropertyFile(file, store, &error)) << error.toStdString();
        PropertyStore loaded;
        ASSERT_TRUE(host::LoadPropertyFile(file, &loaded, &error)) << error.toStdString();
        // The file must give back exactly the store that was written.
        EXPECT_EQ(loaded, store);

        testhost::ControlRef again(lib->Create(QLatin1String(c.progId), &site, &info));
        ASSERT_TRUE(again.get());
        ASSERT_TRUE(again->Load(loaded, &info)) << info.description.toStdString();
        // mid(6) drops the "Lumiq." prefix, so Lumiq.CtlTherm saves as
        // instruments/ctltherm_library.png.
        SavePng(again.get(), QStringLiteral("instruments/") + QString::fromLatin1(c.progId).mid(6).toLower() + QStringLiteral("_library.png"));
        EXPECT_EQ(Element(again.get(), QLatin1String(c.element)).value(QLatin1String(c.key)), c.shown);
        Variant back;
        ASSERT_TRUE(again->Invoke(c.id, InvokeKind::PropertyGet, nullptr, 0, &back, &info));
        // The get returns the value that was put, not the shown text or coordinate.
        EXPECT_EQ(back, c.value);
    }
}

}  // namespace
