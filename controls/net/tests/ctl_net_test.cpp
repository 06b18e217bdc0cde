/*
 * Drives the CtlNet control through the test host the way a host would and checks the interface it
 * exposes and the socket under it: the fixed dispatch ids and type-library layout, listening and
 * accepting, how SendData turns strings and byte arrays into bytes, how failures come back to the
 * caller, how the Error event's by-reference arguments are written back, load and save defaults,
 * the fixed extent, and two instances talking over loopback. HostedNet builds each control through
 * its registration, starts it and advises a recording sink, and every test then reads the sink's
 * events. The ListeningNet fixture adds a listening control with one client waiting to be
 * accepted. Network steps finish asynchronously, so tests wait with WaitFor, whose result says
 * whether its condition was met.
 */
#include "ctl_net.h"
#include "loopback.h"

#include <frame/class_table.h>
#include <frame/registry.h>
#include <frame/type_library.h>
#include <net_globe.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::testhost;
using quorvel::net::CtlNet;
using quorvel::net::SocketErrorEvent;
using quorvel::nettest::FreePort;
using quorvel::nettest::WaitFor;

namespace {

// toHex with a separator gives lowercase byte pairs joined by spaces; for example "Z" sent as two
// bytes comes out as "5a 00", which is the form the expectations use.
QByteArray Hex(const QByteArray& bytes)
{
    return bytes.toHex(' ');
}

// Bytes can arrive in several pieces, so each check appends whatever is readable and stops once n
// bytes have come. The result may hold more than n bytes, or fewer if the wait ends first.
QByteArray ReadAtLeast(QTcpSocket& peer, qsizetype n)
{
    QByteArray got;
    WaitFor([&] {
        got += peer.readAll();
        return got.size() >= n;
    });
    return got;
}

// One CtlNet as a host holds it: created through its registration, started, advised.
struct HostedNet {
    // The site records property-change announcements, and the sink records every event with its
    // dispid and arguments, in order.
    TestSite site;
    TestSink sink;
    ControlRef control;

    HostedNet()
    {
        // Both the class row and the registration must exist, because the factory needs the row.
        const frame::ClassRow* row = frame::FindClassByName("Lumiq.CtlNet");
        const frame::Registration* reg = frame::FindRegistration("CtlNet");
        if (!row || !reg)
            throw std::runtime_error("CtlNet is not registered");
        frame::Control* c = reg->factory(*row, &site);
        control.p = c;
        ErrorInfo error;
        // Start must succeed before Advise. A failed start becomes an exception that carries the
        // host's error text.
        if (!c->Start(&error))
            throw std::runtime_error(error.description.toStdString());
        control->Advise(&sink);
    }

    IControl* operator->() const { return control.get(); }
    IControl* get() const { return control.get(); }
    // Reaches the TcpSocket inside the control, so tests can swap its error display and read
    // LastError and BytesReceived directly.
    net::TcpSocket& Socket() const { return dynamic_cast<CtlNet*>(control.get())->SckTCP(); }

    CallResult Call0(const char* name)
    {
        std::vector<Variant> args;
        return testhost::Call(get(), name, args);
    }
    CallResult Call1(const char* name, Variant arg)
    {
        std::vector<Variant> args{std::move(arg)};
        return testhost::Call(get(), name, args);
    }
    // The tests below see State 2 after Listen, 7 once connected, 9 after a refused Connect and 0
    // after Close.
    int32_t State() { return testhost::Get(get(), "State").value.toI4(); }

    // Keeps recording order, so front() is the first such event and back() the latest.
    std::vector<RecordedEvent> EventsNamed(const QString& name)
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : sink.Events())
            if (e.name == name)
                out.push_back(e);
        return out;
    }
    bool WaitForEvent(const QString& name)
    {
        return WaitFor([&] { return !EventsNamed(name).empty(); });
    }
};

// Hosts bind members by these ids, so each name must still map to the same value.
TEST(CtlNet, MembersKeepTheirDispatchIds)
{
    HostedNet net;
    const std::vector<std::pair<const char*, DispId>> ids{
        {"RemoteHost", 0x68030000}, {"LocalPort", 0x68030001}, {"RemoteHostIP", 0x68030002},
        {"State", 0x68030003},      {"Listen", 0x60030006},    {"SendData", 0x60030007},
        {"Connect", 0x60030008},    {"Accept", 0x60030009},    {"GetData", 0x6003000A},
        {"Close", 0x6003000B},
    };
    for (const auto& [name, id] : ids)
        EXPECT_EQ(net->IdOfName(name), id) << name;
    EXPECT_EQ(net->ClassId(), Guid::fromLiteral("{806841D6-2C00-4FD4-B4AA-0E8BFF21AB58}"));

    // The header gives RemoteHostIP a getter but no setter, so a put must be refused.
    const CallResult put = Put(net.get(), "RemoteHostIP", Variant::Str("1.2.3.4"));
    EXPECT_FALSE(put.ok) << "RemoteHostIP has no put";
}

TEST(CtlNet, TypeLibraryListsTheSlotsAndTheEventArguments)
{
    // Hosts bind by slot and by id, and a host's handler writes back only through by-reference
    // arguments, so the order, the ids and the flags are all part of the interface.
    const struct {
        const char* name;
        const char* dispid;
        const char* kind;
        const char* type;
    } interfaceSlots[] = {
        {"RemoteHostIP", "0x68030002", "get", "String"}, {"LocalPort", "0x68030001", "get", "Long"},
        {"LocalPort", "0x68030001", "put", "Long"},      {"Listen", "0x60030006", "method", ""},
        {"SendData", "0x60030007", "method", ""},        {"RemoteHost", "0x68030000", "get", "String"},
        {"RemoteHost", "0x68030000", "put", "String"},   {"Connect", "0x60030008", "method", ""},
        {"Accept", "0x60030009", "method", ""},          {"GetData", "0x6003000A", "method", "Byte()"},
        {"Close", "0x6003000B", "method", ""},           {"State", "0x68030003", "get", "Long"},
    };
    QJsonObject net;
    // If no class is named CtlNet, net stays empty and the "built" assertion fails.
    for (const QJsonValue v : frame::TypeLibraryDescription()["classes"].toArray())
        if (v["name"].toString() == "CtlNet")
            net = v.toObject();
    ASSERT_TRUE(net["built"].toBool());
    const QJsonArray members = net["dispatch"].toObject()["members"].toArray();
    // An exact count, so an added or removed slot fails here even before the comparison by
    // position.
    ASSERT_EQ(members.size(), static_cast<qsizetype>(std::size(interfaceSlots)));
    for (qsizetype i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(interfaceSlots[i].name);
        EXPECT_EQ(members[i]["name"].toString(), interfaceSlots[i].name) << i;
        EXPECT_EQ(members[i]["dispid"].toString(), interfaceSlots[i].dispid);
        EXPECT_EQ(members[i]["kind"].toString(), interfaceSlots[i].kind);
        EXPECT_EQ(members[i]["type"].toString(), interfaceSlots[i].type);
    }

    // The third field is byRef. Only Description and CancelDisplay are by reference, matching the
    // two SocketErrorEvent fields a handler may rewrite.
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, const char*, bool>> params;
    } events[] = {
        {"Error",
         {{"Number", "Integer", false},
          {"Description", "String", true},
          {"Scode", "Long", false},
          {"Source", "String", false},
          {"HelpFile", "String", false},
          {"HelpContext", "Long", false},
          {"CancelDisplay", "Boolean", true}}},
        {"DataArrival", {{"bytesTotal", "Long", false}}},
        {"ConnectionRequest", {{"requestID", "Long", false}}},
    };
    const QJsonArray declared = net["events"].toObject()["members"].toArray();
    ASSERT_EQ(declared.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(events[i].name);
        EXPECT_EQ(declared[i]["name"].toString(), events[i].name);
        // Event dispids run 1 to 3; for example i = 0 builds "0x00000001". The format holds only
        // for single digits, which three events keep.
        EXPECT_EQ(declared[i]["dispid"].toString(), QString("0x0000000%1").arg(i + 1));
        const QJsonArray params = declared[i]["params"].toArray();
        ASSERT_EQ(params.size(), static_cast<qsizetype>(events[i].params.size()));
        for (qsizetype k = 0; k < params.size(); ++k) {
            const auto& [name, type, byRef] = events[i].params[k];
            EXPECT_EQ(params[k]["name"].toString(), name);
            EXPECT_EQ(params[k]["type"].toString(), type) << name;
            EXPECT_EQ(params[k]["byRef"].toBool(), byRef) << name;
        }
    }
}

// A listening control with one plain client that has asked to connect.
struct ListeningNet : ::testing::Test {
    HostedNet net;
    QTcpSocket client;
    int32_t requestID = 0;

    void SetUp() override
    {
        // LocalPort is still 0, so the system picks the port, and from now until Close LocalPort
        // reads back the port actually bound.
        ASSERT_TRUE(net.Call0("Listen").ok);
        EXPECT_EQ(net.State(), 2);
        const int32_t port = Get(net.get(), "LocalPort").value.toI4();
        ASSERT_GT(port, 0);
        // The client connects to the control's port on loopback; the control then announces the
        // request by id instead of accepting it.
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(net.WaitForEvent("ConnectionRequest"));
        const RecordedEvent request = net.EventsNamed("ConnectionRequest").front();
        ASSERT_EQ(request.dispid, 3);
        ASSERT_EQ(request.args.size(), 1u) << "the element index is dropped";
        ASSERT_EQ(request.args[0].type(), VarType::I4);
        // The id is kept so AcceptClient can hand it back to Accept.
        requestID = request.args[0].toI4();
    }

    // Accepting ends the listening and moves the control straight to State 7.
    void AcceptClient()
    {
        const CallResult accepted = net.Call1("Accept", Variant::I4(requestID));
        ASSERT_TRUE(accepted.ok) << accepted.error.description.toStdString();
        ASSERT_EQ(net.State(), 7);
    }
};

TEST_F(ListeningNet, AcceptedConnectionDeliversArrivalsAndSendsEveryByte)
{
    // Read before Accept: while a request is pending, RemoteHostIP reads the requester's address.
    EXPECT_EQ(Get(net.get(), "RemoteHostIP").value.toString(), "127.0.0.1");
    AcceptClient();

    client.write("hello");
    ASSERT_TRUE(net.WaitForEvent("DataArrival"));
    const RecordedEvent arrival = net.EventsNamed("DataArrival").back();
    EXPECT_EQ(arrival.dispid, 2);
    ASSERT_EQ(arrival.args.size(), 1u);
    // bytesTotal is 5, the length of "hello".
    EXPECT_EQ(arrival.args[0], Variant::I4(5));
    const CallResult data = net.Call0("GetData");
    ASSERT_TRUE(data.ok);
    ASSERT_EQ(data.value.type(), VarType::ByteArray);
    // The first field of ByteArray is the lower bound, 0 here; the "byte array from 1" case below
    // relies on it.
    EXPECT_EQ(data.value.toBytes(), (ByteArray{0, {'h', 'e', 'l', 'l', 'o'}}));
    EXPECT_TRUE(net.Call0("GetData").value.toBytes().bytes.empty()) << "GetData removes what it returned";

    // A string goes out as two bytes per character, low byte first: "AB" becomes 41 00 42 00.
    ASSERT_TRUE(net.Call1("SendData", Variant::Str("AB")).ok);
    EXPECT_EQ(Hex(ReadAtLeast(client, 4)), "41 00 42 00");
    // A byte array goes out unchanged.
    ASSERT_TRUE(net.Call1("SendData", Variant::Bytes(ByteArray{0, {0, 1, 2, 3, 4}})).ok);
    EXPECT_EQ(Hex(ReadAtLeast(client, 5)), "00 01 02 03 04");

    ASSERT_TRUE(net.Call0("Close").ok);
    EXPECT_EQ(net.State(), 0);
}

TEST_F(ListeningNet, SendDataWithoutElementZeroOrOfAnotherKindFailsAndSendsNothing)
{
    AcceptClient();
    // An empty string or array, or one that does not start at index 0, has no element zero and is
    // refused as out of range. A number is refused as a type mismatch.
    const std::vector<std::tuple<const char*, Variant, int32_t>> cases{
        {"empty string", Variant::Str(""), err::SubscriptOutOfRange},
        {"empty byte array", Variant::Bytes(ByteArray{0, {}}), err::SubscriptOutOfRange},
        {"byte array from 1", Variant::Bytes(ByteArray{1, {9, 9}}), err::SubscriptOutOfRange},
        {"a number", Variant::I4(65), err::TypeMismatch},
    };
    for (const auto& [name, data, number] : cases) {
        const CallResult sent = net.Call1("SendData", data);
        EXPECT_FALSE(sent.ok) << name;
        EXPECT_EQ(sent.error.number, number) << name;
    }
    // Only this marker may reach the peer; anything sent above would come before it.
    ASSERT_TRUE(net.Call1("SendData", Variant::Str("Z")).ok);
    // "Z" in two-byte form. Any byte from a refused call would have reached the client before
    // these two.
    EXPECT_EQ(Hex(ReadAtLeast(client, 2)), "5a 00");
}

TEST(CtlNet, SocketFailuresReachTheCaller)
{
    HostedNet net;
    struct Case {
        const char* name;
        std::function<CallResult(HostedNet&)> call;
        int32_t number;
    };
    // Each refused call must carry its own error number and a non-empty description.
    const std::vector<Case> cases{
        {"SendData while closed", [](HostedNet& n) { return n.Call1("SendData", Variant::Str("x")); }, 40006},
        {"Connect without RemoteHost", [](HostedNet& n) { return n.Call1("Connect", Variant::I4(80)); }, 5},
        {"Accept of no request", [](HostedNet& n) { return n.Call1("Accept", Variant::I4(7)); }, 5},
        {"LocalPort out of range", [](HostedNet& n) { return Put(n.get(), "LocalPort", Variant::I4(70000)); }, 380},
        {"LocalPort as text", [](HostedNet& n) { return Put(n.get(), "LocalPort", Variant::Str("http")); }, 13},
    };
    for (const Case& c : cases) {
        const CallResult r = c.call(net);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error.number, c.number) << c.name;
        EXPECT_FALSE(r.error.description.isEmpty()) << c.name;
    }
    // The two refused LocalPort puts must leave no change announcement, and the setting must stay
    // 0.
    EXPECT_TRUE(net.site.Changes().isEmpty()) << "a refused put announces nothing";
    EXPECT_EQ(Get(net.get(), "LocalPort").value, Variant::I4(0));

    ASSERT_TRUE(net.Call0("Listen").ok);
    // A second Listen while one is already running must fail instead of rebinding.
    const CallResult again = net.Call0("Listen");
    EXPECT_EQ(again.error.number, 40020);
}

TEST(CtlNet, ErrorEventHandsDescriptionAndCancelDisplayBackToTheSocket)
{
    // A fresh control for each pass, so events and LastError do not carry over from one pass to
    // the next.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "handler cancels" : "handler leaves the display on");
        HostedNet net;
        std::vector<QString> shown;
        // Records what would be shown instead of logging a warning, so the test can count
        // displays.
        net.Socket().SetErrorDisplay([&](const SocketErrorEvent& e) { shown.push_back(e.description); });
        net.sink.SetAnswer([cancel](const QString& name, std::span<Variant> args) {
            if (name != "Error")
                return;
            // Slots 1 and 6 are Description and CancelDisplay, the two by-reference arguments the
            // socket reads back.
            args[1] = Variant::Str("seen by the host");
            args[6] = Variant::Bool(cancel);
        });
        ASSERT_TRUE(Put(net.get(), "RemoteHost", Variant::Str("127.0.0.1")).ok);
        // Connect itself succeeds; the refused connection is found later and arrives only through
        // the Error event.
        ASSERT_TRUE(net.Call1("Connect", Variant::I4(FreePort())).ok);
        ASSERT_TRUE(net.WaitForEvent("Error"));

        const RecordedEvent error = net.EventsNamed("Error").front();
        EXPECT_EQ(error.dispid, 1);
        // Seven arguments, one for each SocketErrorEvent field, in the order the type library
        // declares.
        ASSERT_EQ(error.args.size(), 7u) << "the element index is dropped";
        const std::vector<VarType> kinds{VarType::I2,     VarType::String, VarType::I4,  VarType::String,
                                         VarType::String, VarType::I4,     VarType::Bool};
        for (size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(error.args[i].type(), kinds[i]) << "argument " << i;
        EXPECT_EQ(error.args[0].toI4(), 10061);
        // Scode combines 0x800A0000 with the number: 10061 is 0x274D, which gives 0x800A274D.
        EXPECT_EQ(error.args[2].toI4(), int32_t(0x800A0000u | 10061u));
        EXPECT_EQ(error.args[3].toString(), "SckTCP");
        // The socket raises the event with CancelDisplay false, so a handler has to opt out of the
        // display.
        EXPECT_FALSE(error.args[6].toBool());

        EXPECT_EQ(net.Socket().LastError().description, "seen by the host");
        EXPECT_EQ(net.Socket().LastError().cancelDisplay, cancel);
        // The display runs only when the handler left CancelDisplay false.
        EXPECT_EQ(shown.size(), cancel ? 0u : 1u);
        // After the failure the control reports State 9 rather than going back to 0.
        EXPECT_EQ(net.State(), 9);
    }
}

TEST(CtlNet, AnswerOfTheWrongKindLeavesTheSocketsValues)
{
    HostedNet net;
    net.Socket().SetErrorDisplay([](const SocketErrorEvent&) {});
    net.sink.SetAnswer([](const QString&, std::span<Variant> args) {
        // Seven arguments mark the Error event. A string where a Boolean is expected must be
        // ignored, not converted.
        if (args.size() == 7)
            args[6] = Variant::Str("not a truth value");
    });
    ASSERT_TRUE(Put(net.get(), "RemoteHost", Variant::Str("127.0.0.1")).ok);
    ASSERT_TRUE(net.Call1("Connect", Variant::I4(FreePort())).ok);
    ASSERT_TRUE(net.WaitForEvent("Error"));
    EXPECT_FALSE(net.Socket().LastError().cancelDisplay);
    // The fields the handler did not touch stay as the socket set them.
    EXPECT_EQ(net.Socket().LastError().number, 10061);
}

TEST(CtlNet, LoadAndSaveGoThroughTheSocketWithTheirDefaults)
{
    HostedNet fresh;
    PropertyStore empty;
    ErrorInfo error;
    // An empty store loads the defaults: an empty RemoteHost and LocalPort 0.
    ASSERT_TRUE(fresh->Load(empty, &error)) << error.description.toStdString();
    EXPECT_EQ(Get(fresh.get(), "RemoteHost").value, Variant::Str(""));
    EXPECT_EQ(Get(fresh.get(), "LocalPort").value, Variant::I4(0));
    PropertyStore saved;
    ASSERT_TRUE(fresh->Save(saved, &error));
    // Defaults are not written, so saving a fresh control leaves the store empty.
    EXPECT_TRUE(saved.IsEmpty()) << "values at their defaults are not stored";
    EXPECT_TRUE(fresh.site.Changes().isEmpty()) << "a load announces nothing";

    ASSERT_TRUE(Put(fresh.get(), "RemoteHost", Variant::Str("ups-gateway")).ok);
    // A 16-bit integer is accepted for LocalPort and reads back as 1001.
    ASSERT_TRUE(Put(fresh.get(), "LocalPort", Variant::I2(1001)).ok);
    // Each successful put announces its property, in the order of the puts.
    EXPECT_EQ(fresh.site.Changes(), QStringList({"RemoteHost", "LocalPort"}));
    EXPECT_EQ(fresh.Socket().RemoteHost(), "ups-gateway");
    EXPECT_EQ(fresh.Socket().LocalPort(), 1001);
    ASSERT_TRUE(fresh->Save(saved, &error));
    EXPECT_EQ(saved.Keys(), QStringList({"RemoteHost", "LocalPort"}));

    HostedNet restored;
    // Loading sets the socket's values without announcing any change.
    ASSERT_TRUE(restored->Load(saved, &error));
    EXPECT_EQ(restored.Socket().RemoteHost(), "ups-gateway");
    EXPECT_EQ(Get(restored.get(), "LocalPort").value, Variant::I4(1001));
    EXPECT_TRUE(restored.site.Changes().isEmpty());

    PropertyStore bad;
    bad.Store("RemoteHost", Variant::Str("kept"));
    // -5 is out of range for a port, so this load must fail with the same number as the earlier
    // out-of-range put.
    bad.Store("LocalPort", Variant::I4(-5));
    HostedNet failing;
    EXPECT_FALSE(failing->Load(bad, &error));
    EXPECT_EQ(error.number, 380);
    // RemoteHost is read before LocalPort, so its value is already set when the port fails.
    EXPECT_EQ(failing.Socket().RemoteHost(), "kept") << "what was read before the failure stays";
}

TEST(CtlNet, HoldsItsSizeAndShowsTheGlobe)
{
    HostedNet net;
    ErrorInfo error;
    // Whether the request is larger, smaller or equal, the extent stays 525 by 525.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{3000, 1000}, {15, 15}, {525, 600}}) {
        net->SetExtent(w, h, &error);
        int32_t gotW = 0, gotH = 0;
        net->GetExtent(&gotW, &gotH);
        EXPECT_EQ(gotW, 525) << w << "x" << h;
        EXPECT_EQ(gotH, 525) << w << "x" << h;
    }
    const QJsonArray elements = QJsonDocument::fromJson(net->DescribeElements().toUtf8()).array();
    ASSERT_EQ(elements.size(), 2) << net->DescribeElements().toStdString();
    const QJsonObject image1 = elements[0].toObject();
    EXPECT_EQ(image1.value("name").toString(), "Image1");
    EXPECT_EQ(image1.value("left").toInt(), 0);
    EXPECT_EQ(image1.value("top").toInt(), 0);
    EXPECT_EQ(image1.value("width").toInt(), 525);
    EXPECT_EQ(image1.value("height").toInt(), 525);
    EXPECT_TRUE(image1.value("stretch").toBool());
    EXPECT_TRUE(image1.value("border").toBool());
    EXPECT_EQ(image1.value("picture").toString(), "globe");
    const QJsonObject socket = elements[1].toObject();
    EXPECT_EQ(socket.value("name").toString(), "SckTCP");
    // toInt(-1) makes a missing key fail the check instead of reading as 0.
    EXPECT_EQ(socket.value("index").toInt(-1), 0);
    EXPECT_EQ(socket.value("state").toInt(-1), 0);

    const QImage globe = pictures::NetGlobe();
    ASSERT_EQ(globe.size(), QSize(52, 52));
    // The picture is 52 pixels square: its centre should be bright and its corner nearly black.
    const QColor centre = globe.pixelColor(26, 26);
    const QColor corner = globe.pixelColor(0, 0);
    EXPECT_GT(centre.blue() + centre.green(), 150) << "the disc is lit";
    EXPECT_LT(corner.red() + corner.green() + corner.blue(), 60) << "space around it is dark";
}

TEST(CtlNet, TwoInstancesExchangeDataOnLoopback)
{
    HostedNet server;
    HostedNet client;
    // The server's host accepts from inside its ConnectionRequest handler, as hosts do.
    server.sink.SetAnswer([&](const QString& name, std::span<Variant> args) {
        if (name == "ConnectionRequest") {
            // args[0] is the request id; handing it to Accept from inside the handler calls back
            // into the socket while its event is still running.
            std::vector<Variant> accept{args[0]};
            testhost::Call(server.get(), "Accept", accept);
        }
    });
    ASSERT_TRUE(server.Call0("Listen").ok);
    // The port the server actually bound is passed to Connect as it was read.
    const Variant port = Get(server.get(), "LocalPort").value;
    ASSERT_TRUE(Put(client.get(), "RemoteHost", Variant::Str("127.0.0.1")).ok);
    ASSERT_TRUE(client.Call1("Connect", port).ok);
    // Both ends must reach State 7; the server's side depends on the Accept made inside its
    // handler.
    ASSERT_TRUE(WaitFor([&] { return client.State() == 7 && server.State() == 7; }));

    ASSERT_TRUE(client.Call1("SendData", Variant::Str("hi")).ok);
    // Waits on the buffered count instead of the event, because "hi" (4 bytes in two-byte form)
    // may arrive in pieces.
    ASSERT_TRUE(WaitFor([&] { return server.Socket().BytesReceived() == 4; }));
    // The last DataArrival carries the full total of 4, the bytes buffered so far.
    EXPECT_EQ(server.EventsNamed("DataArrival").back().args[0], Variant::I4(4));
    EXPECT_EQ(server.Call0("GetData").value.toBytes(), (ByteArray{0, {'h', 0, 'i', 0}}));

    ASSERT_TRUE(server.Call1("SendData", Variant::Bytes(ByteArray{0, {0xCA, 0xFE}})).ok);
    ASSERT_TRUE(client.WaitForEvent("DataArrival"));
    EXPECT_EQ(client.Call0("GetData").value.toBytes(), (ByteArray{0, {0xCA, 0xFE}}));
    // On the connecting side, RemoteHostIP is the peer it reached.
    EXPECT_EQ(Get(client.get(), "RemoteHostIP").value.toString(), "127.0.0.1");
}

}  // namespace
