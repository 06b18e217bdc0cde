// Every control of the shared library, loaded the way a host loads it, from property stores
// that are corrupt, cut short or hold values of the wrong kind. A load either converts the
// value or refuses with a run-time error the host can show; it never crashes, and whatever a
// control saves after a load must load again.
#include <gtest/gtest.h>

#include <library_loader.h>
#include <test_host.h>

#include <quorvel/property_store.h>
#include <quorvel/variant.h>
#include <quorvel/variant_text.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quorvel;
using namespace quorvel::host;

namespace {

const char* const kClasses[] = {
    "Lumiq.CtlAngular2_", "Lumiq.CtlComm",    "Lumiq.CtlLCD",
    "Lumiq.CtlLCD2_",     "Lumiq.CtlPercent", "Lumiq.CtlNet",
    "Lumiq.CtlNetClient", "Lumiq.CtlTherm",   "Lumiq.CtlPlot2_",
};

// Values of every kind a store can hold, several of which no field can take.
std::vector<std::pair<const char*, Variant>> WrongKinds()
{
    Record rec;
    rec.typeName = QStringLiteral("TypFlag");
    return {
        {"empty", Variant()},
        {"nothing", Variant::Nothing()},
        {"text", Variant::Str(QStringLiteral("abc"))},
        {"empty text", Variant::Str(QString())},
        {"number as text", Variant::Str(QStringLiteral("12.5"))},
        {"true", Variant::Bool(true)},
        {"big integer", Variant::I4(std::numeric_limits<int32_t>::max())},
        {"negative", Variant::I2(-32768)},
        {"huge real", Variant::R8(1e300)},
        {"not a number", Variant::R8(std::nan(""))},
        {"infinity", Variant::R4(std::numeric_limits<float>::infinity())},
        {"bytes", Variant::Bytes(ByteArray{0, {0x3e, 0x0d}})},
        {"record", Variant::Rec(rec)},
    };
}

class CorruptStore : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        library_ = ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error).release();
        ASSERT_TRUE(library_) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete library_;
        library_ = nullptr;
    }

    IControl* Create()
    {
        ErrorInfo info;
        IControl* control = library_->Create(QString::fromLatin1(GetParam()), &site_, &info);
        EXPECT_TRUE(control) << GetParam() << ": " << info.description.toStdString();
        return control;
    }

    // The store a control writes after loading an empty one: every key it keeps, at its load
    // default.
    PropertyStore DefaultStore()
    {
        testhost::ControlRef control(Create());
        ErrorInfo info;
        PropertyStore empty, saved;
        EXPECT_TRUE(control->Load(empty, &info)) << info.description.toStdString();
        EXPECT_TRUE(control->Save(saved, &info)) << info.description.toStdString();
        return saved;
    }

    // Loads `store` into a new instance. A refusal must carry an error number and text; an
    // accepted store must come back from a save as a store that loads to the same save.
    void LoadChecked(const PropertyStore& store, const std::string& what)
    {
        testhost::ControlRef control(Create());
        if (!control.get())
            return;
        ErrorInfo info;
        if (!control->Load(store, &info)) {
            EXPECT_NE(info.number, 0) << what;
            EXPECT_FALSE(info.description.isEmpty()) << what;
            return;
        }
        PropertyStore saved;
        ASSERT_TRUE(control->Save(saved, &info)) << what << ": " << info.description.toStdString();
        testhost::ControlRef again(Create());
        ASSERT_TRUE(again->Load(saved, &info)) << what << ": its own save does not load: "
                                               << info.description.toStdString() << "\n"
                                               << FormatPropertyText(saved).toStdString();
        PropertyStore savedAgain;
        ASSERT_TRUE(again->Save(savedAgain, &info)) << what;
        EXPECT_EQ(FormatPropertyText(savedAgain), FormatPropertyText(saved)) << what;
    }

    testhost::TestSite site_{true};
    static ControlLibrary* library_;
};

ControlLibrary* CorruptStore::library_ = nullptr;

TEST_P(CorruptStore, EveryKeyWithEveryWrongKindConvertsOrRefuses)
{
    PropertyStore defaults = DefaultStore();
    // Classes that store nothing at their defaults still read their keys.
    for (const char* key : {"Value", "Mode", "Data", "TheData", "RemoteHost", "LocalPort"})
        if (!defaults.Contains(QString::fromLatin1(key)) && defaults.IsEmpty())
            defaults.Store(QString::fromLatin1(key), Variant::I2(0));
    for (const auto& [key, good] : defaults.Entries()) {
        for (const auto& [kind, value] : WrongKinds()) {
            PropertyStore store;
            for (const auto& [k, v] : defaults.Entries())
                store.Store(k, k == key ? value : v);
            LoadChecked(store, std::string(GetParam()) + " \"" + key.toStdString() + "\" = " + kind);
        }
    }
}

TEST_P(CorruptStore, CutShortOrScrambledTextIsRefusedWithItsLineOrLoads)
{
    const QString text = FormatPropertyText(DefaultStore());
    // Cut anywhere before the End line, the file is incomplete and says where.
    const qsizetype endLine = text.lastIndexOf(QStringLiteral("End"));
    for (qsizetype cut = 0; cut < endLine; ++cut) {
        const PropertyTextResult parsed = ParsePropertyText(QStringView(text).left(cut));
        EXPECT_FALSE(parsed.ok) << GetParam() << " cut at " << cut;
        EXPECT_GE(parsed.line, 1);
        EXPECT_TRUE(parsed.message.startsWith(QStringLiteral("line "))) << parsed.message.toStdString();
    }
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        QString scrambled = text;
        for (int flips = 1 + round % 3; flips > 0; --flips) {
            const qsizetype at = random() % scrambled.size();
            scrambled[at] = QChar(u"\"=#\n 0-9.eEx{};[]\\R4I2StrBoolEnd"[random() % 32]);
        }
        const PropertyTextResult parsed = ParsePropertyText(scrambled);
        if (parsed.ok)
            LoadChecked(parsed.store, std::string(GetParam()) + " scrambled:\n" + scrambled.toStdString());
        else
            EXPECT_GE(parsed.line, 1) << scrambled.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(AllClasses, CorruptStore, ::testing::ValuesIn(kClasses),
                         [](const auto& info) {
                             std::string name = info.param + 6;
                             for (char& c : name)
                                 if (c == '_')
                                     c = 'U';
                             return name;
                         });

// A few conversions a host relies on, and the errors it is told of, named exactly.
struct Conversion {
    const char* cls;
    const char* key;
    Variant stored;
    const char* member;
    int32_t error;   // 0: the load succeeds
    Variant read;    // what the member then reads
};

class StoredConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(StoredConversion, LoadsOrFailsAsTheHostExpects)
{
    const Conversion& c = GetParam();
    QString error;
    auto library = ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error);
    ASSERT_TRUE(library) << error.toStdString();
    testhost::TestSite site(true);
    ErrorInfo info;
    testhost::ControlRef control(library->Create(QString::fromLatin1(c.cls), &site, &info));
    ASSERT_TRUE(control.get()) << info.description.toStdString();
    PropertyStore store;
    store.Store(QString::fromLatin1(c.key), c.stored);
    const bool loaded = control->Load(store, &info);
    if (c.error) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(info.number, c.error) << info.description.toStdString();
        return;
    }
    ASSERT_TRUE(loaded) << info.description.toStdString();
    const testhost::CallResult got = testhost::Get(control.get(), QString::fromLatin1(c.member));
    ASSERT_TRUE(got.ok) << got.error.description.toStdString();
    EXPECT_EQ(got.value, c.read) << FormatVariantText(got.value).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredConversion,
    ::testing::Values(
        Conversion{"Lumiq.CtlTherm", "MAX", Variant::Str(QStringLiteral("12.5")), "Max", 0, Variant::R4(12.5f)},
        Conversion{"Lumiq.CtlTherm", "MAX", Variant::Str(QStringLiteral("abc")), "Max", 13, {}},
        Conversion{"Lumiq.CtlTherm", "Caption", Variant::I2(5), "Caption", 0, Variant::Str(QStringLiteral("5"))},
        Conversion{"Lumiq.CtlAngular2_", "AngPic", Variant::I4(70000), "AngPic", 6, {}},
        Conversion{"Lumiq.CtlAngular2_", "MAX", Variant::R8(1e300), "Max", 6, {}},
        Conversion{"Lumiq.CtlPercent", "Mode", Variant(), "Mode", 0, Variant::Bool(false)},
        Conversion{"Lumiq.CtlLCD", "Value", Variant::I2(-5), "Value", 0, Variant::R4(-5)},
        Conversion{"Lumiq.CtlLCD2_", "Value", Variant::Bool(true), "Value", 0, Variant::R4(-0.1f)}));

}  // namespace
