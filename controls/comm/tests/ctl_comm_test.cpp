/*
 * Integration tests for CtlComm. Each fixture test puts one control in a test host and advises a
 * sink that stamps every event with its arrival time. It then drives the control with Call, Get
 * and Put as a host would. Serial tests attach the control to the UPS simulator, spin the event
 * loop and check event counts and spacing against the one-second poll and the three-second
 * watchdog. Other tests check what the control loads, saves, sizes and publishes in the type
 * library.
 */
#include "ctl_comm.h"
#include "sim_fixture.h"

#include <frame/class_table.h>
#include <frame/type_library.h>
#include <quorvel/property_store.h>
#include <serial/serial_port.h>
#include <test_host.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::comm {
namespace {

using namespace quorvel::testhost;
using testing::Spin;
using testing::StartSimulator;
using testing::WaitUntil;

// Error text raised by the watchdog and by a bad frame.
const QString kDataError = QStringLiteral("Data Error");
// Error text raised for every failure to start the port.
const QString kStartError = QStringLiteral("串口启动错误!");

// One event as the sink saw it: its name, its first argument as text, and the milliseconds since
// clock_ started.
struct Stamped {
    QString name;
    QString text;  // the Error event's string
    qint64 ms;
};

// One CtlComm in a running test host, with every event stamped with the time it arrived.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorInfo error;
        // control_ holds the control for host calls, while comm_ keeps the concrete type for
        // LastFrame, LastFlags and MSComm1.
        auto* c = new CtlComm(*frame::FindClassByName(QStringLiteral("CtlComm")), &site_);
        control_ = std::make_unique<ControlRef>(c);
        comm_ = c;
        clock_.start();
        // The event is recorded before onEvent_ runs, so a hook sees its own event already
        // counted.
        sink_.SetAnswer([this](const QString& name, std::span<Variant> args) {
            events_.push_back({name, args.empty() ? QString() : args[0].toString(), clock_.elapsed()});
            if (onEvent_)
                onEvent_(name);
        });
        ASSERT_TRUE(c->Start(&error)) << error.description.toStdString();
        ASSERT_TRUE(c->InitNew(&error)) << error.description.toStdString();
        // The sink is advised last; clock_ is already running, so watchdog times count from
        // set-up.
        c->Advise(&sink_);
    }

    // Unadvising first keeps late events from reaching the answer callback, which writes into
    // events_, while the fixture is torn down.
    void TearDown() override { comm_->Advise(nullptr); }

    IControl* c() const { return control_->get(); }

    // A failed start shows only as an Error event, so a failing call result here is itself a test
    // failure.
    void StartOnPath(const QString& path)
    {
        std::vector<Variant> args{Variant::Str(path)};
        const CallResult r = Call(c(), QStringLiteral("StartCommPath"), args);
        ASSERT_TRUE(r.ok) << r.error.description.toStdString();
        EXPECT_EQ(r.value.type(), VarType::Object);
    }

    // Counts events by name, and also by text when text is given; an empty text matches any event.
    int Count(const QString& name, const QString& text = {}) const
    {
        int n = 0;
        for (const Stamped& e : events_)
            if (e.name == name && (text.isEmpty() || e.text == text))
                ++n;
        return n;
    }

    std::vector<qint64> Times(const QString& name) const
    {
        std::vector<qint64> t;
        for (const Stamped& e : events_)
            if (e.name == name)
                t.push_back(e.ms);
        return t;
    }

    // Reads the Data record through the host interface and returns one member; INT32_MIN comes
    // back for a missing member once the EXPECT has failed.
    int32_t DataMember(const char* name) const
    {
        const CallResult r = Get(c(), QStringLiteral("Data"));
        EXPECT_TRUE(r.ok);
        const Record record = r.value.toRecord();
        const Variant* v = record.field(QLatin1String(name));
        EXPECT_NE(v, nullptr) << name;
        return v ? v->toI4() : INT32_MIN;
    }

    TestSite site_{true};
    TestSink sink_;
    std::unique_ptr<ControlRef> control_;
    CtlComm* comm_ = nullptr;
    QElapsedTimer clock_;
    std::vector<Stamped> events_;
    // Optional hook run after each event is stored; the bad-frame test uses it to read Data at the
    // moment of the Error.
    std::function<void(const QString&)> onEvent_;
};

// paced makes the simulator send at the line rate, so a frame arrives in pieces instead of all at
// once.
std::unique_ptr<upssim::SimulatorLine> Simulator(const char* scenario, bool paced = false)
{
    QString error;
    auto sim = StartSimulator(scenario, paced, error);
    EXPECT_TRUE(sim) << error.toStdString();
    return sim;
}

// Before any frame, Data is a TypSample17 of 17 zero members, Save writes nothing and TheData
// reads I2 0.
TEST_F(CommTest, BeforeAnyFrameDataIsZeroAndTheStoreIsLeftAlone)
{
    const CallResult data = Get(c(), QStringLiteral("Data"));
    ASSERT_TRUE(data.ok);
    const Record r = data.value.toRecord();
    EXPECT_EQ(r.typeName, QStringLiteral("TypSample17"));
    ASSERT_EQ(r.fields.size(), 17u);
    for (const auto& [name, value] : r.fields)
        EXPECT_EQ(value, Variant::I4(0)) << name.toStdString();

    PropertyStore saved;
    ErrorInfo error;
    ASSERT_TRUE(c()->Save(saved, &error));
    EXPECT_TRUE(saved.IsEmpty()) << saved.Keys().join(u',').toStdString();

    EXPECT_EQ(Get(c(), QStringLiteral("TheData")).value, Variant::I2(0));
    EXPECT_TRUE(c()->Supports(Guid::parse(QStringLiteral("{09EF1EBB-EE8D-4B33-9CFA-241D26ED3858}")).value()));
    EXPECT_TRUE(c()->Supports(Guid::parse(QStringLiteral("{AA1F9E17-7641-4062-BE67-766EFA558BA5}")).value()));
}

// Not a fixture test: the control is loaded from a store instead of InitNew and is never advised.
TEST(CommStore, LoadKeepsAnyValueAndTheDataRefusesEveryPut)
{
    TestSite site(true);
    auto* raw = new CtlComm(*frame::FindClassByName(QStringLiteral("CtlComm")), &site);
    ControlRef c(raw);
    ErrorInfo error;
    ASSERT_TRUE(raw->Start(&error));
    PropertyStore store;
    // TheData loads a string and Data an I4 beyond the I2 range; Load keeps both as given.
    store.Store(QStringLiteral("TheData"), Variant::Str(QStringLiteral("kept")));
    store.Store(QStringLiteral("Data"), Variant::I4(70000));
    ASSERT_TRUE(c->Load(store, &error)) << error.description.toStdString();

    struct {
        bool userMode;
        int32_t expected;
    } modes[] = {{true, 382}, {false, 387}};
    // The put of TheData fails in both modes, with 382 in user mode and 387 otherwise, and the
    // loaded value stays.
    for (const auto& m : modes) {
        site.SetUserMode(m.userMode);
        // AmbientChanged makes the control see the new user mode before the put.
        c->AmbientChanged();
        const CallResult put = Put(c.get(), QStringLiteral("TheData"), Variant::I2(5));
        EXPECT_FALSE(put.ok);
        EXPECT_EQ(put.error.number, m.expected) << "user mode " << m.userMode;
        EXPECT_EQ(Get(c.get(), QStringLiteral("TheData")).value, Variant::Str(QStringLiteral("kept")));
    }
    // The refused puts report no property change to the site.
    EXPECT_TRUE(site.Changes().isEmpty());

    PropertyStore saved;
    ASSERT_TRUE(c->Save(saved, &error));
    // Save writes back both loaded values in key order, including Data, which hosts can only get.
    EXPECT_EQ(saved.Keys(), (QStringList{QStringLiteral("Data"), QStringLiteral("TheData")}));
    EXPECT_EQ(saved.Entries()[0].second, Variant::I4(70000));
    EXPECT_EQ(saved.Entries()[1].second, Variant::Str(QStringLiteral("kept")));
}

// Whatever extent is asked for, the control keeps 630 by 630 and reports a picture width of 38.
TEST_F(CommTest, HoldsTheSizeOfItsPicture)
{
    ErrorInfo error;
    c()->SetExtent(3000, 200, &error);
    int32_t w = 0, h = 0;
    c()->GetExtent(&w, &h);
    EXPECT_EQ(w, 630);
    EXPECT_EQ(h, 630);
    const QString elements = c()->DescribeElements();
    EXPECT_TRUE(elements.contains(QStringLiteral("\"pictureWidth\":38"))) << elements.toStdString();
    EXPECT_TRUE(elements.contains(QStringLiteral("\"name\":\"MSComm1\""))) << elements.toStdString();
}

// Every start failure returns ok and raises exactly one start Error, leaving the port closed. The
// failures range from a missing device to a port number that is no number.
TEST_F(CommTest, EveryStartFailureIsTheStartErrorEvent)
{
    struct Case {
        const char* what;
        const char* member;
        Variant argument;
    } cases[] = {
        {"missing device", "StartCommPath", Variant::Str(QStringLiteral("/dev/no-such-serial-port"))},
        {"empty path", "StartCommPath", Variant::Str(QString())},
        {"port number 0", "StartComm", Variant::I2(0)},
        {"negative port number", "StartComm", Variant::I2(-2)},
        {"port number that is no number", "StartComm", Variant::Str(QStringLiteral("COM1"))},
        {"port number out of range", "StartComm", Variant::I4(100000)},
    };
    // events_ is cleared for each case, so each check counts only that one call's events.
    for (const Case& k : cases) {
        events_.clear();
        std::vector<Variant> args{k.argument};
        const CallResult r = Call(c(), QLatin1String(k.member), args);
        EXPECT_TRUE(r.ok) << k.what << ": " << r.error.description.toStdString();
        ASSERT_EQ(events_.size(), 1u) << k.what;
        EXPECT_EQ(events_[0].name, QStringLiteral("Error")) << k.what;
        EXPECT_EQ(events_[0].text, kStartError) << k.what;
        EXPECT_FALSE(comm_->MSComm1().PortOpen()) << k.what;
    }
    // Nothing is sent and nothing fails while no port is open.
    events_.clear();
    std::vector<Variant> none;
    // With no open port, XiaoYin, ShutDown and CloseComm all return ok and raise nothing.
    EXPECT_TRUE(Call(c(), QStringLiteral("XiaoYin"), none).ok);
    EXPECT_TRUE(Call(c(), QStringLiteral("ShutDown"), none).ok);
    EXPECT_TRUE(Call(c(), QStringLiteral("CloseComm"), none).ok);
    EXPECT_TRUE(events_.empty());
}

TEST_F(CommTest, StartCommNamesTheSerialPortByNumber)
{
    // A number past any port this machine has: named, tried, and reported as the start error.
    std::vector<Variant> args{Variant::I2(40)};
    ASSERT_TRUE(Call(c(), QStringLiteral("StartComm"), args).ok);
    // Number 40 names /dev/ttyS39, counting from ttyS0 for number 1.
    EXPECT_EQ(comm_->MSComm1().CommPort(), QStringLiteral("/dev/ttyS39"));
    // StartComm takes PortNum by reference, as the type-library test checks, and hands it back
    // unchanged.
    EXPECT_EQ(args[0], Variant::I2(40)) << "the by-reference number comes back as it went";
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].text, kStartError);
}

// With no port started, the watchdog still raises Data Error at about 3 s and again 3 s later,
// each within 500 ms.
TEST_F(CommTest, WatchdogReportsEveryThreeSecondsWithoutStartComm)
{
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("Error")) >= 2; }, 7500));
    const auto t = Times(QStringLiteral("Error"));
    EXPECT_NEAR(t[0], 3000, 500);
    EXPECT_NEAR(t[1] - t[0], 3000, 500);
    EXPECT_EQ(Count(QStringLiteral("Error"), kDataError), 2);
    EXPECT_EQ(Count(QStringLiteral("DataReady")), 0);
}

TEST_F(CommTest, DecodesTheSimulatorOnceASecond)
{
    // Raw 1024 for the loads and the charging reading: the simulator speaks in the monitor's
    // units, where that is 160 % and 100 %.
    auto sim = Simulator("0 set Io0 160\n0 set Io1 160\n0 set Io2 160\n0 set BI 100\n");
    ASSERT_TRUE(sim);
    clock_.restart();
    StartOnPath(sim->DevicePath());
    // The first DataReady within 900 ms shows the first query does not wait a full poll interval.
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("DataReady")) >= 1; }, 900))
        << "the first query goes out at once";
    Spin(3300);
    const auto ready = Times(QStringLiteral("DataReady"));
    // One DataReady before the spin and about one per second during 3.3 s gives four; five allows
    // for timing.
    EXPECT_GE(ready.size(), 4u);
    EXPECT_LE(ready.size(), 5u);
    for (size_t i = 1; i < ready.size(); ++i)
        EXPECT_NEAR(ready[i] - ready[i - 1], 1000, 300) << i;
    EXPECT_EQ(Count(QStringLiteral("Error")), 0) << "valid frames keep the watchdog quiet";
    EXPECT_EQ(Count(QStringLiteral("CommStateChanged")), 0);

    // Raw 1024 decodes to 18 for Io0, 36 for Io1 and Io2, and 22 for BI, as in the decode test.
    // The rest are what the simulator sends when the scenario leaves them unset.
    const struct {
        const char* member;
        int32_t value;
    } expected[] = {{"Io0", 18}, {"Io1", 36}, {"Io2", 36}, {"BI", 22},  {"BV", 380}, {"Vi0", 220},
                    {"Vi1", 221}, {"Vi2", 219}, {"Vo0", 220}, {"Vo1", 220}, {"Vo2", 220}, {"Fi0", 50},
                    {"Fi1", 50}, {"Fi2", 50}, {"Fo0", 50}, {"Fo1", 50}, {"Fo2", 50}};
    for (const auto& e : expected)
        EXPECT_EQ(DataMember(e.member), e.value) << e.member;
    EXPECT_EQ(comm_->LastFlags().CommOk, kTrue);
    EXPECT_EQ(comm_->LastFlags().InputOk, kTrue);
    // Flag10[0] is frame byte 34; its bit 0 being set is what makes InputOk true above.
    EXPECT_EQ(comm_->LastFrame().Flag10[0], 0x01);

    std::vector<Variant> none;
    const CallResult silence = Call(c(), QStringLiteral("XiaoYin"), none);
    EXPECT_TRUE(silence.ok);
    EXPECT_EQ(silence.value.type(), VarType::Object);
    // The simulator reports the alarm silenced after XiaoYin and itself off after ShutDown, so
    // each call reached the line.
    ASSERT_TRUE(WaitUntil([&] { return sim->Simulator().AlarmSilenced(); }, 1000));
    EXPECT_TRUE(Call(c(), QStringLiteral("ShutDown"), none).ok);
    EXPECT_TRUE(WaitUntil([&] { return sim->Simulator().IsOff(); }, 1000));
}

// A reply ending in a line feed instead of 0x0D raises Data Error and leaves LastFrame alone; the
// next good reply decodes normally.
TEST_F(CommTest, FrameEndingInLineFeedIsADataErrorAndDecodesNothing)
{
    auto sim = Simulator("0 reply bad-tail\n");
    ASSERT_TRUE(sim);
    int32_t bvAtError = -1;
    // Reading Data inside the Error handler captures it before any later frame can change it.
    onEvent_ = [&](const QString& name) {
        if (name == QStringLiteral("Error"))
            bvAtError = DataMember("BV");
    };
    StartOnPath(sim->DevicePath());
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("DataReady")) >= 1; }, 2000));
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_[0].name, QStringLiteral("Error"));
    EXPECT_EQ(events_[0].text, kDataError);
    EXPECT_EQ(bvAtError, 0) << "the bad frame left LastFrame as it was";
    EXPECT_EQ(events_[1].name, QStringLiteral("DataReady"));
    EXPECT_EQ(DataMember("BV"), 380);
}

TEST_F(CommTest, WatchdogReportsASilentUpsEveryThreeSeconds)
{
    // Replies for 2.5 s and then silence, so the watchdog's timing can be measured from the last
    // good frame.
    auto sim = Simulator("2.5 silent 60\n");
    ASSERT_TRUE(sim);
    StartOnPath(sim->DevicePath());
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("Error")) >= 2; }, 10000));
    const auto ready = Times(QStringLiteral("DataReady"));
    const auto errors = Times(QStringLiteral("Error"));
    ASSERT_GE(ready.size(), 2u);
    EXPECT_GT(errors.front(), ready.back()) << "no report while frames arrive";
    // Each valid frame restarts the watchdog, so the first report comes 3 s after the last frame,
    // not 3 s after the start.
    EXPECT_NEAR(errors[0] - ready.back(), 3000, 500) << "a valid frame restarts the full 3 s";
    EXPECT_NEAR(errors[1] - errors[0], 3000, 500);
    EXPECT_EQ(Count(QStringLiteral("Error"), kDataError), static_cast<int>(errors.size()));
}

// A second start while the port is open raises the start error but keeps the link. CloseComm stops
// DataReady but not the watchdog, and a later start resumes polling.
TEST_F(CommTest, CloseCommThenStartAgain)
{
    auto sim = Simulator("");
    ASSERT_TRUE(sim);
    StartOnPath(sim->DevicePath());
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("DataReady")) >= 1; }, 1500));

    // A second start while the port is open is refused; the link goes on.
    StartOnPath(sim->DevicePath());
    EXPECT_EQ(Count(QStringLiteral("Error"), kStartError), 1);
    EXPECT_TRUE(comm_->MSComm1().PortOpen());

    std::vector<Variant> none;
    const CallResult closed = Call(c(), QStringLiteral("CloseComm"), none);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value.type(), VarType::Object);
    EXPECT_FALSE(comm_->MSComm1().PortOpen());
    const int readyAtClose = Count(QStringLiteral("DataReady"));
    // 3500 ms covers the 3 s watchdog period plus slack for scheduling.
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("Error"), kDataError) >= 1; }, 3500))
        << "the watchdog goes on after CloseComm";
    EXPECT_EQ(Count(QStringLiteral("DataReady")), readyAtClose);

    StartOnPath(sim->DevicePath());
    EXPECT_TRUE(comm_->MSComm1().PortOpen());
    EXPECT_TRUE(WaitUntil([&] { return Count(QStringLiteral("DataReady")) > readyAtClose; }, 1500));
    // Still only one start error, so the restart after CloseComm succeeded.
    EXPECT_EQ(Count(QStringLiteral("Error"), kStartError), 1);
}

TEST_F(CommTest, RecoversFromAStrayByteOnAPacedLine)
{
    // At the line rate a frame arrives in pieces over 0.4 s; one byte too many would make every
    // later count of 49 end one byte early, unless the waiting input goes before each query.
    auto sim = Simulator("1.5 garbage 1\n", true);
    ASSERT_TRUE(sim);
    clock_.restart();
    StartOnPath(sim->DevicePath());
    Spin(6000);
    // No Error in 6 s, so the stray byte at 1.5 s never left later frames misaligned.
    EXPECT_EQ(Count(QStringLiteral("Error")), 0);
    const auto ready = Times(QStringLiteral("DataReady"));
    ASSERT_GE(ready.size(), 5u);
    EXPECT_GT(ready.back(), 5000);
}

// When the simulator closes the line at 1.5 s, the control closes its port, and only the
// watchdog's Data Error follows.
TEST_F(CommTest, LostLineClosesThePortAndTheWatchdogGoesOn)
{
    auto sim = Simulator("1.5 close\n");
    ASSERT_TRUE(sim);
    StartOnPath(sim->DevicePath());
    ASSERT_TRUE(WaitUntil([&] { return Count(QStringLiteral("Error")) >= 1; }, 6000));
    EXPECT_FALSE(comm_->MSComm1().PortOpen());
    EXPECT_EQ(Count(QStringLiteral("Error"), kDataError), Count(QStringLiteral("Error")));
    EXPECT_GE(Count(QStringLiteral("DataReady")), 1);
}

TEST(CommTypeLibrary, PublishesTheInterfaceWithItsDispatchIds)
{
    // Hosts bind by slot and by id, so both the order and the numbers are the interface.
    const struct {
        const char* name;
        const char* dispid;
        const char* kind;
        const char* type;
    } interfaceSlots[] = {
        {"Data", "0x68030001", "get", "TypSample17"},  {"ShutDown", "0x60030007", "method", ""},
        {"XiaoYin", "0x60030008", "method", "Object"}, {"StartComm", "0x60030009", "method", "Object"},
        {"CloseComm", "0x6003000A", "method", "Object"}, {"TheData", "0x68030000", "get", "Variant"},
        {"TheData", "0x68030000", "put", "Variant"},   {"StartCommPath", "0x6003000B", "method", "Object"},
    };
    // Finds CtlComm's entry among all classes in the library description.
    QJsonObject comm;
    for (const QJsonValue v : frame::TypeLibraryDescription()[QStringLiteral("classes")].toArray())
        if (v[QStringLiteral("name")].toString() == QStringLiteral("CtlComm"))
            comm = v.toObject();
    ASSERT_TRUE(comm[QStringLiteral("built")].toBool());
    const QJsonObject dispatch = comm[QStringLiteral("dispatch")].toObject();
    EXPECT_EQ(dispatch[QStringLiteral("aliases")].toArray().first().toString(), QStringLiteral("CtlComm___v0"));
    const QJsonArray members = dispatch[QStringLiteral("members")].toArray();
    // Eight slots, because TheData takes two: a get and a put sharing one id.
    ASSERT_EQ(members.size(), static_cast<qsizetype>(std::size(interfaceSlots)));
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QJsonObject m = members[i].toObject();
        EXPECT_EQ(m[QStringLiteral("name")].toString(), QLatin1String(interfaceSlots[i].name)) << i;
        EXPECT_EQ(m[QStringLiteral("dispid")].toString(), QLatin1String(interfaceSlots[i].dispid)) << interfaceSlots[i].name;
        EXPECT_EQ(m[QStringLiteral("kind")].toString(), QLatin1String(interfaceSlots[i].kind)) << interfaceSlots[i].name;
        EXPECT_EQ(m[QStringLiteral("type")].toString(), QLatin1String(interfaceSlots[i].type)) << interfaceSlots[i].name;
    }
    // Slot 3 is StartComm and slot 7 StartCommPath: the number goes by reference, the path by
    // value.
    const QJsonObject startComm = members[3].toObject()[QStringLiteral("params")].toArray().first().toObject();
    EXPECT_TRUE(startComm[QStringLiteral("byRef")].toBool()) << "PortNum";
    const QJsonObject startPath = members[7].toObject()[QStringLiteral("params")].toArray().first().toObject();
    EXPECT_FALSE(startPath[QStringLiteral("byRef")].toBool()) << "Path";

    const QJsonArray events = comm[QStringLiteral("events")].toObject()[QStringLiteral("members")].toArray();
    // Three events in the order DataReady, CommStateChanged, Error.
    ASSERT_EQ(events.size(), 3);
    const char* eventNames[] = {"DataReady", "CommStateChanged", "Error"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i][QStringLiteral("name")].toString(), QLatin1String(eventNames[i]));
        // i + 1 fills the last hex digit, so the ids run from 0x00000001 to 0x00000003.
        EXPECT_EQ(events[i][QStringLiteral("dispid")].toString(), QStringLiteral("0x0000000%1").arg(i + 1));
    }
    // Error's single parameter is named Str and passed by reference.
    const QJsonObject str = events[2][QStringLiteral("params")].toArray().first().toObject();
    EXPECT_EQ(str[QStringLiteral("name")].toString(), QStringLiteral("Str"));
    EXPECT_TRUE(str[QStringLiteral("byRef")].toBool());
}

}  // namespace
}  // namespace quorvel::comm
