// What a host knowing only the library's path, a programmatic name and a
// dispatch id can do: create, put, save and load, and hear the change.

#include <library_loader.h>
#include <property_file.h>
#include <test_host.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::host;

namespace {

// Dispatch id of the Value property, as the put below and the saved "Value" entry show; the test
// only ever uses this number, never the name.
constexpr DispId kValue = 0x68030000;

TEST(HostRoundTrip, CreatePutSaveLoadByPathNameAndDispatchId) {
    QString error;
    auto lib = ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error);
    ASSERT_TRUE(lib) << error.toStdString();
    testhost::TestSite site(true);
    ErrorInfo info;
    // ControlRef holds the single reference that Create hands back.
    testhost::ControlRef lcd(lib->Create(QStringLiteral("Lumiq.CtlLCD"), &site, &info));
    ASSERT_TRUE(lcd.get()) << info.description.toStdString();
    // InitNew gives the fresh control its default state before any property is put.
    ASSERT_TRUE(lcd->InitNew(&info));

    Variant v = Variant::R4(123.4f);
    ASSERT_TRUE(lcd->Invoke(kValue, InvokeKind::PropertyPut, &v, 1, nullptr, &info)) << info.description.toStdString();
    // The site records each property change by name, so one put yields exactly ["Value"].
    EXPECT_EQ(site.Changes(), QStringList{QStringLiteral("Value")});

    PropertyStore store;
    ASSERT_TRUE(SaveControl(lcd.get(), &store, &info));
    Variant stored;
    ASSERT_TRUE(store.Lookup(QStringLiteral("Value"), &stored));
    EXPECT_EQ(stored, Variant::R4(123.4f));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lcd.qvp"));
    // The store goes through a real file and back, and must come out equal.
    ASSERT_TRUE(SavePropertyFile(file, store, &error)) << error.toStdString();
    PropertyStore loaded;
    ASSERT_TRUE(LoadPropertyFile(file, &loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded, store);

    testhost::ControlRef again(lib->Create(QStringLiteral("Lumiq.CtlLCD"), &site, &info));
    ASSERT_TRUE(again.get());
    // Changes from the put are cleared first, so only what Load announces would remain.
    site.Changes().clear();
    ASSERT_TRUE(again->Load(loaded, &info));
    EXPECT_TRUE(site.Changes().isEmpty());  // a load never announces
    Variant back;
    // Reading back through the same dispatch id proves that Load restored the value, not just that
    // it stayed silent.
    ASSERT_TRUE(again->Invoke(kValue, InvokeKind::PropertyGet, nullptr, 0, &back, &info));
    EXPECT_EQ(back, Variant::R4(123.4f));
}

TEST(PropertyFile, ACorruptFileNamesTheLineAndKeepsTheStore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cut.qvp"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QuorvelProperties 1\n\"Value\" = R4 1.5\n\"MAX\" = R4 3");  // cut before End
    f.close();
    PropertyStore store;
    store.Store(QStringLiteral("Value"), Variant::R4(9));
    const PropertyStore before = store;
    QString error;
    EXPECT_FALSE(LoadPropertyFile(file, &store, &error));
    EXPECT_TRUE(error.startsWith(file + QStringLiteral(": line 3: "))) << error.toStdString();
    EXPECT_EQ(store, before);
    // A missing file fails at open, again without touching the store.
    EXPECT_FALSE(LoadPropertyFile(dir.filePath(QStringLiteral("absent.qvp")), &store, &error));
    EXPECT_EQ(store, before);
}

TEST(PropertyFile, AFailedControlSaveLeavesTheStoreAsItWas) {
    // A control whose Save writes one entry and then fails, to show that SaveControl discards that
    // partial entry. Reference counting is a no-op because it lives on the stack.
    struct Failing : IControl {
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        Guid ClassId() const override { return {}; }
        QString ClassName() const override { return {}; }
        bool Supports(const Guid &) const override { return false; }
        DispId IdOfName(const QString &) const override { return DispIdUnknown; }
        bool Invoke(DispId, InvokeKind, Variant *, int32_t, Variant *, ErrorInfo *) override { return false; }
        bool InitNew(ErrorInfo *) override { return true; }
        bool Load(const IPropertyBag &, ErrorInfo *) override { return true; }
        bool Save(IPropertyBag &bag, ErrorInfo *e) override {
            bag.Store(QStringLiteral("Half"), Variant::I2(1));
            *e = {err::Overflow, QStringLiteral("Overflow")};
            return false;
        }
        bool SetExtent(int32_t, int32_t, ErrorInfo *) override { return true; }
        void GetExtent(int32_t *, int32_t *) const override {}
        QWidget *Widget() override { return nullptr; }
        void Advise(IEventSink *) override {}
        void AmbientChanged() override {}
        QString DescribeElements() const override { return {}; }
    } failing;
    PropertyStore store;
    store.Store(QStringLiteral("Value"), Variant::R4(2));
    const PropertyStore before = store;
    ErrorInfo info;
    EXPECT_FALSE(SaveControl(&failing, &store, &info));
    EXPECT_EQ(info.number, err::Overflow);
    // The store still holds only Value = 2; no Half entry slipped in.
    EXPECT_EQ(store, before);
}

}  // namespace
