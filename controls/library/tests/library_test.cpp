/*
 * Checks the built library as a host would see it: the symbols it exports, the type library JSON
 * it carries, the interface id and bitmap resources, the creation of each class, and the writing
 * and removal of its entries in the per-user registry. Lib opens the library once, and the tests
 * that use it share it, so its loaded state carries across tests. kClasses is the expected table
 * that the type library, interface id, creation and registration tests walk. The registration
 * tests read and write the registry under XDG_DATA_HOME and require that variable to be set.
 */
#include <library_loader.h>
#include <test_host.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quorvel;
using namespace quorvel::host;

namespace {

// Opened on first call through a function-local static and kept for the whole run; an open failure
// is reported as a test failure with the loader's message.
ControlLibrary &Lib() {
    static std::unique_ptr<ControlLibrary> lib = [] {
        QString error;
        auto l = ControlLibrary::Open(QStringLiteral(QUORVEL_LIBRARY_PATH), &error);
        if (!l) ADD_FAILURE() << error.toStdString();
        return l;
    }();
    return *lib;
}

// Lists defined dynamic symbols with nm. A line such as "0000000000012340 T DllCanUnloadNow"
// splits into three fields whose last is the name, while blank or shorter lines are skipped.
// Comparing sets means any extra export, or any missing entry point, fails.
TEST(LibraryExports, ExactlyTheFourEntryPoints) {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(QUORVEL_LIBRARY_PATH)});
    // Waits up to 30 seconds for nm.
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::set<std::string> names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 3) names.insert(parts.last().toStdString());
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"}));
}

// One expected class: its type library name, class id, dispatch and events interface ids, misc
// status as a hex string, toolbox bitmap resource number, and default width and height.
struct ClassCase {
    const char *name;
    const char *classId;
    const char *dispatch;
    const char *events;
    const char *misc;
    int bitmap;
    int width, height;
};

// Nine rows whose bitmap numbers run from 30008 down to 30000, the same range the bitmap test
// loops over.
const ClassCase kClasses[] = {
    {"CtlAngular2_", "{9F45D9DB-6F1A-417F-AADD-373A6F68250C}", "{4C452307-B0EF-4DF0-B667-13D467F4E5D1}",
     "{6E9A57FC-C129-45ED-BAE5-3A4B5C7A6D64}", "0x00030191", 30008, 1995, 1200},
    {"CtlComm", "{846DC0C3-E343-429A-BBCE-795C4BA39380}", "{2E39F398-FF71-41E1-BD36-D588459BEF5F}",
     "{D36C35FB-7F89-45AC-894B-4B8A1DD9CCA9}", "0x00020591", 30007, 630, 630},
    {"CtlLCD", "{53F6EEAA-3A6F-4936-9166-501423998CDA}", "{C38BF8DF-3A61-40BC-AE75-C7C20D48A72A}",
     "{712DC143-A415-4A00-ADED-0C5B23D6F731}", "0x00020191", 30006, 1500, 555},
    {"CtlLCD2_", "{8A23ADDF-60CA-48BB-BB21-8A320CFB0E05}", "{5AD89F8B-ACD5-42C4-9014-B5A7D04738E7}",
     "{5B3D8454-039B-44E4-8476-E1D72C232C9B}", "0x00020191", 30005, 1500, 555},
    {"CtlPercent", "{57C54589-9005-4371-A4E6-F26E0A5CF196}", "{553200B9-D840-4258-B9B8-7D17361E9075}",
     "{1383D251-D8A6-420A-A6E1-4210C518361D}", "0x00020191", 30004, 1500, 555},
    {"CtlNet", "{806841D6-2C00-4FD4-B4AA-0E8BFF21AB58}", "{934AA8B8-90B7-4350-A847-3524EDA22717}",
     "{9108DA66-7B33-4FC1-AAE1-F3F8CDDA721C}", "0x00020191", 30003, 525, 525},
    {"CtlNetClient", "{58695CD2-C37C-4BD5-B01C-E7EC254F7D15}", "{E04716E7-9416-48EB-883F-7B3118C47614}",
     "{CC567460-1CEB-474B-BC3C-19D7A01AC9C7}", "0x00020191", 30002, 570, 3150},
    {"CtlTherm", "{C986BCA2-A518-46E3-B427-96B7AF8BE673}", "{5B3CD5CA-6773-4C9D-8516-81B3D53B7FB5}",
     "{4E80C309-2850-45A4-87EF-E25502F0DC1F}", "0x00020191", 30001, 570, 3150},
    {"CtlPlot2_", "{F5ECE307-E3FF-4FF6-A627-7991BACFE9F8}", "{E0FB1ADA-11D1-407C-8192-1B77D4C8A916}",
     "{87641C74-68CA-4082-992C-ED3E86AB0C72}", "0x00020191", 30000, 5150, 3000},
};

// Finds a class by exact name in the type library. An absent name gives an empty object, so every
// field check on it fails instead of crashing.
QJsonObject ClassEntry(const QString &name) {
    for (const auto &v : Lib().TypeLibrary().value(QStringLiteral("classes")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name) return v.toObject();
    return {};
}

TEST(TypeLibrary, IdentityAndTheNineClasses) {
    const QJsonObject tl = Lib().TypeLibrary();
    EXPECT_EQ(tl[QStringLiteral("name")].toString(), QStringLiteral("Lumiq"));
    EXPECT_EQ(tl[QStringLiteral("description")].toString(), QStringLiteral("Lumiq"));
    EXPECT_EQ(tl[QStringLiteral("id")].toString(), QStringLiteral("{1FC4B346-8C7B-4E27-9B13-6A4DFCEE2FE1}"));
    EXPECT_EQ(tl[QStringLiteral("version")].toString(), QStringLiteral("1.1"));
    // Exactly nine classes, matching the nine rows of kClasses.
    EXPECT_EQ(tl[QStringLiteral("classes")].toArray().size(), 9);
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        const QJsonObject e = ClassEntry(QLatin1String(c.name));
        EXPECT_EQ(e[QStringLiteral("progId")].toString(), QStringLiteral("Lumiq.") + QLatin1String(c.name));
        EXPECT_EQ(e[QStringLiteral("classId")].toString(), QLatin1String(c.classId));
        EXPECT_EQ(e[QStringLiteral("dispatch")].toObject()[QStringLiteral("id")].toString(), QLatin1String(c.dispatch));
        // The dispatch interface is named with one leading underscore and the events interface
        // with two, e.g. "_CtlLCD" and "__CtlLCD".
        EXPECT_EQ(e[QStringLiteral("dispatch")].toObject()[QStringLiteral("name")].toString(),
                  QStringLiteral("_") + QLatin1String(c.name));
        EXPECT_EQ(e[QStringLiteral("events")].toObject()[QStringLiteral("id")].toString(), QLatin1String(c.events));
        EXPECT_EQ(e[QStringLiteral("events")].toObject()[QStringLiteral("name")].toString(),
                  QStringLiteral("__") + QLatin1String(c.name));
        EXPECT_EQ(e[QStringLiteral("miscStatus")].toString(), QLatin1String(c.misc));
        EXPECT_EQ(e[QStringLiteral("toolboxBitmap")].toInt(), c.bitmap);
        EXPECT_EQ(e[QStringLiteral("width")].toInt(), c.width);
        EXPECT_EQ(e[QStringLiteral("height")].toInt(), c.height);
        // Lowercased progId, e.g. "lumiq.ctllcd", to check that ClassIdOf ignores case.
        EXPECT_EQ(Lib().ClassIdOf(QStringLiteral("lumiq.") + QString::fromLatin1(c.name).toLower())->toString(),
                  QLatin1String(c.classId));
    }
    // CtlComm also lists an earlier dispatch id, an alias name and an earlier events id, the
    // identities that the factory test expects it to support.
    const QJsonObject comm = ClassEntry(QStringLiteral("CtlComm"));
    EXPECT_EQ(comm[QStringLiteral("dispatch")].toObject()[QStringLiteral("earlierIds")].toArray().first().toString(),
              QStringLiteral("{09EF1EBB-EE8D-4B33-9CFA-241D26ED3858}"));
    EXPECT_EQ(comm[QStringLiteral("dispatch")].toObject()[QStringLiteral("aliases")].toArray().first().toString(),
              QStringLiteral("CtlComm___v0"));
    EXPECT_EQ(comm[QStringLiteral("events")].toObject()[QStringLiteral("earlierIds")].toArray().first().toString(),
              QStringLiteral("{AA1F9E17-7641-4062-BE67-766EFA558BA5}"));
}

TEST(TypeLibrary, PublishesTheThreeRecordTypes) {
    std::map<QString, QString> ids;
    // Maps record name to id. A missing record reads back as an empty string through operator[],
    // so its comparison fails.
    for (const auto &v : Lib().TypeLibrary().value(QStringLiteral("records")).toArray())
        ids[v.toObject()[QStringLiteral("name")].toString()] = v.toObject()[QStringLiteral("id")].toString();
    EXPECT_EQ(ids[QStringLiteral("TypSample17")], QStringLiteral("{3E9A119A-ADFA-4B37-8CEC-A061C02E87E2}"));
    EXPECT_EQ(ids[QStringLiteral("TypIn")], QStringLiteral("{192C547B-8620-4712-B24E-C2DD6173D22F}"));
    EXPECT_EQ(ids[QStringLiteral("TypFlag")], QStringLiteral("{CB40E4BD-E791-414A-9605-682C53326AF3}"));
}

TEST(TypeLibrary, OnlyTheTcpLinkCarriesHelpTexts) {
    // Host tools show these texts beside each member; the other classes were published without any.
    const std::map<QString, QString> netHelp = {
        {QStringLiteral("RemoteHostIP"), QStringLiteral("返回远程主机 IP 地址")},
        {QStringLiteral("LocalPort"), QStringLiteral("返回/设置本地计算机上要使用的端口")},
        {QStringLiteral("Listen"), QStringLiteral("输入的连接请求的侦听")},
        {QStringLiteral("SendData"), QStringLiteral("发送数据到远程计算机")},
        {QStringLiteral("RemoteHost"), QStringLiteral("返回/设置用于标识远程计算机的名称")},
        {QStringLiteral("Error"), QStringLiteral("出现错误")},
        {QStringLiteral("DataArrival"), QStringLiteral("当数据从远程计算机到达时出现")},
        {QStringLiteral("ConnectionRequest"), QStringLiteral("当远程客户端试图连接时出现")},
    };
    // Counts matches against netHelp, so a CtlNet member that lost its help text or was renamed
    // shows up as a short count.
    int netMembersChecked = 0;
    for (const ClassCase &c : kClasses) {
        const QJsonObject e = ClassEntry(QLatin1String(c.name));
        const bool isNet = QLatin1String(c.name) == QLatin1String("CtlNet");
        // Both the dispatch and the events members of each class are checked.
        for (const char *part : {"dispatch", "events"}) {
            for (const QJsonValue m : e[QLatin1String(part)].toObject()[QStringLiteral("members")].toArray()) {
                const QString name = m[QStringLiteral("name")].toString();
                const QString help = m[QStringLiteral("help")].toString();
                SCOPED_TRACE(QStringLiteral("%1.%2").arg(QLatin1String(c.name), name).toStdString());
                // Other classes must have no help at all. A CtlNet member named in netHelp must
                // match it exactly, and any other CtlNet member needs some help text.
                if (!isNet) {
                    EXPECT_TRUE(help.isEmpty()) << help.toStdString();
                } else if (auto it = netHelp.find(name); it != netHelp.end()) {
                    EXPECT_EQ(help, it->second);
                    ++netMembersChecked;
                } else {
                    EXPECT_FALSE(help.isEmpty());
                }
            }
        }
    }
    // Eight names in netHelp give ten members because LocalPort and RemoteHost each appear twice,
    // once per accessor.
    EXPECT_EQ(netMembersChecked, 10) << "both accessors of LocalPort and RemoteHost, three methods, three events";
}

// Builds the expected resource bytes: a 4-byte little-endian byte count, then the 16 bytes of each
// id. One id gives 10 00 00 00 and 20 bytes in all; two ids give 20 00 00 00 and 36 bytes.
QByteArray Layout(std::initializer_list<const char *> ids) {
    QByteArray out;
    const uint32_t n = static_cast<uint32_t>(ids.size() * 16);
    for (int i = 0; i < 4; ++i) out.append(char((n >> (8 * i)) & 0xFF));
    for (const char *id : ids) {
        const auto b = Guid::fromLiteral(id).bytes();
        out.append(reinterpret_cast<const char *>(b.data()), 16);
    }
    return out;
}

TEST(Resources, InterfaceIdsInTheBinaryLayout) {
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        // CtlComm holds two ids per resource, so it is checked on its own below.
        if (QLatin1String(c.name) == QLatin1String("CtlComm")) continue;
        EXPECT_EQ(Lib().InterfaceIds(QLatin1String(c.name), false), Layout({c.dispatch}));
        EXPECT_EQ(Lib().InterfaceIds(QLatin1String(c.name), true), Layout({c.events}));
    }
    // The earlier identity comes first.
    EXPECT_EQ(Lib().InterfaceIds(QStringLiteral("CtlComm"), false),
              Layout({"{09EF1EBB-EE8D-4B33-9CFA-241D26ED3858}", "{2E39F398-FF71-41E1-BD36-D588459BEF5F}"}));
    EXPECT_EQ(Lib().InterfaceIds(QStringLiteral("CtlComm"), true),
              Layout({"{AA1F9E17-7641-4062-BE67-766EFA558BA5}", "{D36C35FB-7F89-45AC-894B-4B8A1DD9CCA9}"}));
    // A 16-byte identity in the standard layout: data1..data3 little-endian.
    EXPECT_EQ(Lib().InterfaceIds(QStringLiteral("CtlLCD"), false).mid(4, 4), QByteArray::fromHex("df f8 8b c3"));
}

TEST(Resources, ToolboxBitmapsAre16By15At24Bits) {
    // One bitmap per toolbox number in kClasses, 30000 to 30008.
    for (int n = 30000; n <= 30008; ++n) {
        SCOPED_TRACE(n);
        QFile f(QStringLiteral(":/quorvel/bitmaps/%1.bmp").arg(n));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bmp = f.readAll();
        // 54 bytes is the 14-byte file header plus the 40-byte info header, the least a BMP with
        // these fields can have.
        ASSERT_GE(bmp.size(), 54);
        auto le = [&](int at, int bytes) {
            uint32_t v = 0;
            // Little-endian read; the uint8_t cast stops bytes of 0x80 and above from
            // sign-extending into the higher bits.
            for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(bmp[at + i])) << (8 * i);
            return v;
        };
        EXPECT_EQ(bmp.left(2), QByteArray("BM"));
        // In the BMP header, offset 18 holds the width, 22 the height and 28 the bits per pixel.
        EXPECT_EQ(le(18, 4), 16u);
        EXPECT_EQ(le(22, 4), 15u);
        EXPECT_EQ(le(28, 2), 24u);
    }
}

TEST(Creation, UnknownAndUnbuiltClassesFailWithAClearError) {
    testhost::TestSite site;
    ErrorInfo error;
    // An unknown name fails in ClassIdOf, and the message repeats the name given.
    EXPECT_EQ(Lib().Create(QStringLiteral("Lumiq.CtlNothing"), &site, &error), nullptr);
    EXPECT_EQ(error.number, err::CannotCreateObject);
    EXPECT_TRUE(error.description.contains(QLatin1String("Lumiq.CtlNothing")));
    // A well-formed but unknown id passes ClassIdOf and fails at DllGetClassObject, giving the
    // "not available" message.
    EXPECT_EQ(Lib().Create(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), &site, &error), nullptr);
    EXPECT_TRUE(error.description.contains(QLatin1String("not available"))) << error.description.toStdString();

    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        // The type library's own built flag decides which outcome each class must show.
        const bool built = ClassEntry(QLatin1String(c.name))[QStringLiteral("built")].toBool();
        IControl *control = Lib().Create(QLatin1String(c.classId), &site, &error);
        if (built) {
            ASSERT_NE(control, nullptr) << error.description.toStdString();
            EXPECT_EQ(control->ClassId().toString(), QLatin1String(c.classId));
            EXPECT_TRUE(control->Supports(Guid::fromLiteral(c.dispatch)));
            EXPECT_TRUE(control->Supports(Guid::fromLiteral(c.events)));
            // A live control keeps the library from unloading.
            EXPECT_FALSE(Lib().CanUnloadNow());
            control->Release();
        } else {
            EXPECT_EQ(control, nullptr);
            EXPECT_EQ(error.number, err::CannotCreateObject);
            EXPECT_TRUE(error.description.contains(QLatin1String("not built"))) << error.description.toStdString();
        }
    }
    // With every control and factory released, nothing remains counted and the library may unload.
    EXPECT_TRUE(Lib().CanUnloadNow());
}

// Registers into a registry that already holds another library's class and checks all nine
// entries. It then opens the library back through the registry, unregisters, and checks that only
// the foreign entry is left.
TEST(Registration, RecordsTheNineClassesUnderXdgDataHomeAndRemovesThem) {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(dataHome.isEmpty()) << "tests must run with XDG_DATA_HOME set";
    const QString path = dataHome + QStringLiteral("/quorvel/registry.json");
    // The folder is made here so the foreign entry can be seeded before the library writes
    // anything.
    QDir().mkpath(dataHome + QStringLiteral("/quorvel"));
    {
        // Somebody else's entry must survive both calls.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"classes":{"Other.Thing":{"classId":"{00000000-0000-0000-0000-00000000000A}","library":"/x.so"}}})");
    }
    ASSERT_EQ(Lib().Register(), hr::Ok);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject classes = QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("classes")].toObject();
    f.close();
    // Ten keys: the nine Lumiq classes plus Other.Thing.
    EXPECT_EQ(classes.size(), 10);
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        const QJsonObject e = classes[QStringLiteral("Lumiq.") + QLatin1String(c.name)].toObject();
        EXPECT_EQ(e[QStringLiteral("classId")].toString(), QLatin1String(c.classId));
        // The recorded path equals the canonical path the loader opened.
        EXPECT_EQ(e[QStringLiteral("library")].toString(), Lib().Path());
    }
    QString error;
    auto viaRegistry = ControlLibrary::OpenRegistered(QStringLiteral("Lumiq.CtlLCD"), &error);
    ASSERT_TRUE(viaRegistry) << error.toStdString();
    EXPECT_EQ(viaRegistry->Path(), Lib().Path());

    ASSERT_EQ(Lib().Unregister(), hr::Ok);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject left = QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("classes")].toObject();
    f.close();
    EXPECT_EQ(left.keys(), QStringList{QStringLiteral("Other.Thing")});
    // After unregistering, OpenRegistered no longer knows the name, and its message says so.
    EXPECT_FALSE(ControlLibrary::OpenRegistered(QStringLiteral("Lumiq.CtlLCD"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("not registered")));
}

// A registry holding malformed JSON makes Register fail and stays byte-for-byte as it was.
TEST(Registration, AnUnreadableRegistryIsLeftAlone) {
    const QString path = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/quorvel/registry.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ half a file");
    f.close();
    EXPECT_EQ(Lib().Register(), hr::Fail);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{ half a file"));
    f.close();
    // Removed so that later tests start without a registry, which reads as empty.
    QFile::remove(path);
}

}  // namespace
