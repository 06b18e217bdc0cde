/*
 * Exercises TcpSocket over loopback. A listening socket announces each incoming connection through
 * ConnectionRequest with an id, Accept takes it, and DataArrival reports the running count of
 * unread bytes that GetData then removes. Outgoing connections go through SetRemoteHost and
 * Connect, and asynchronous failures reach the Error signal, whose handler may edit the event
 * before the error display sees it. Invalid calls throw SocketFailure with a numbered error and
 * leave State and LocalPort as they were. Every wait turns the event loop through WaitFor, since
 * the sockets only make progress there.
 */
#include "loopback.h"
#include "socket_errors.h"
#include "tcp_socket.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using quorvel::net::SocketErrorEvent;
using quorvel::net::SocketFailure;
using quorvel::net::SocketState;
using quorvel::net::TcpSocket;
using quorvel::nettest::FreePort;
using quorvel::nettest::WaitFor;
namespace sockerr = quorvel::net::sockerr;

namespace {

// Listens, lets a plain client connect, and keeps the request id the socket announced.
struct ListeningFixture : ::testing::Test {
    TcpSocket socket;
    QTcpSocket client;
    std::vector<qint32> requests;
    QString requesterIP;

    void SetUp() override
    {
        // The handler is connected before Listen so no request is missed; RemoteHostIP is read
        // inside it, while the request is the one pending.
        QObject::connect(&socket, &TcpSocket::ConnectionRequest, [this](qint32 id) {
            requests.push_back(id);
            requesterIP = socket.RemoteHostIP();
        });
        // LocalPort is left at 0, so the system picks the port, which LocalPort then reports for
        // the client to connect to.
        socket.Listen();
        client.connectToHost(QHostAddress::LocalHost, quint16(socket.LocalPort()));
        // An ASSERT failing in SetUp keeps the test body from running when no request came within
        // kWaitMs.
        ASSERT_TRUE(WaitFor([this] { return !requests.empty(); })) << "no ConnectionRequest";
    }
};

TEST_F(ListeningFixture, AcceptedConnectionCarriesDataBothWays)
{
    EXPECT_GT(socket.LocalPort(), 0) << "the chosen port is kept for the host to hand on";
    // After the request and before Accept the socket sits in ConnectionPending rather than
    // Listening.
    EXPECT_EQ(socket.State(), SocketState::ConnectionPending);
    EXPECT_EQ(requesterIP, "127.0.0.1");

    socket.Accept(requests.front());
    EXPECT_EQ(socket.State(), SocketState::Connected);

    std::vector<qint32> totals;
    QObject::connect(&socket, &TcpSocket::DataArrival, [&](qint32 n) { totals.push_back(n); });
    // DataArrival carries the total unread, so waiting for 5 also covers "hello" arriving in more
    // than one piece.
    client.write("hello");
    ASSERT_TRUE(WaitFor([&] { return !totals.empty() && totals.back() == 5; }));
    EXPECT_EQ(socket.BytesReceived(), 5);
    EXPECT_EQ(socket.GetData(), QByteArray("hello"));
    EXPECT_TRUE(socket.GetData().isEmpty()) << "GetData removes what it returns";

    // The length is given explicitly so the embedded zero byte counts as data and is not taken as
    // the end of the string.
    const QByteArray payload("x\0y\xff", 4);
    socket.SendData(payload);
    QByteArray got;
    // readAll may hand the bytes over across several turns of the loop, so they are gathered until
    // the whole payload is in.
    ASSERT_TRUE(WaitFor([&] {
        got += client.readAll();
        return got.size() >= payload.size();
    }));
    EXPECT_EQ(got, payload);

    socket.Close();
    EXPECT_EQ(socket.LocalPort(), 0) << "the setting, not the port last bound";
}

TEST_F(ListeningFixture, UnreadDataAccumulatesAndSurvivesThePeerClosing)
{
    socket.Accept(requests.front());
    qint32 lastTotal = 0;
    QObject::connect(&socket, &TcpSocket::DataArrival, [&](qint32 n) { lastTotal = n; });
    client.write("abc");
    // No GetData runs between the two writes, so the second DataArrival reports 3 + 2 = 5.
    ASSERT_TRUE(WaitFor([&] { return lastTotal == 3; }));
    client.write("de");
    ASSERT_TRUE(WaitFor([&] { return lastTotal == 5; })) << "the count is of every unread byte";
    client.disconnectFromHost();
    // Once the peer disconnects the socket moves to Closing, yet it still holds the five unread
    // bytes.
    ASSERT_TRUE(WaitFor([&] { return socket.State() == SocketState::Closing; }));
    EXPECT_EQ(socket.GetData(), QByteArray("abcde"));
    socket.Close();
    EXPECT_EQ(socket.State(), SocketState::Closed);
}

TEST_F(ListeningFixture, CloseThenAcceptInsideTheRequestHandlerTakesTheConnection)
{
    // The first connection is accepted and closed so that Listen starts again from Closed on a new
    // port.
    socket.Accept(requests.front());
    socket.Close();
    socket.Listen();
    bool accepted = false;
    // This handler runs alongside the fixture's; Close inside it ends listening, and Accept with
    // the request id still takes the pending connection.
    QObject::connect(&socket, &TcpSocket::ConnectionRequest, [&](qint32 id) {
        socket.Close();
        socket.Accept(id);
        accepted = true;
    });
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(socket.LocalPort()));
    ASSERT_TRUE(WaitFor([&] { return accepted; }));
    EXPECT_EQ(socket.State(), SocketState::Connected);
    QByteArray got;
    socket.SendData("ok");
    ASSERT_TRUE(WaitFor([&] {
        got += second.readAll();
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, QByteArray("ok"));
}

TEST_F(ListeningFixture, RequestWithdrawnByItsPeerCannotBeAccepted)
{
    // The peer leaves before Accept, and the socket returns to Listening on its own, without any
    // call from the test.
    client.disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return socket.State() == SocketState::Listening; }));
    EXPECT_THROW(socket.Accept(requests.front()), SocketFailure);
    EXPECT_EQ(socket.State(), SocketState::Listening) << "still listening for the next one";
}

TEST_F(ListeningFixture, BytesSentJustBeforeCloseStillArrive)
{
    socket.Accept(requests.front());
    // A 262144-byte payload sent right before Close; Close must not drop the part that has not
    // gone out yet.
    const QByteArray big(256 * 1024, 'q');
    socket.SendData(big);
    socket.Close();
    QByteArray got;
    ASSERT_TRUE(WaitFor([&] {
        got += client.readAll();
        return got.size() >= big.size();
    }));
    EXPECT_EQ(got, big);
}

TEST(TcpSocket, ConnectsToAPeerByName)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TcpSocket socket;
    // A host name rather than an address, so Connect has to resolve it before connecting.
    socket.SetRemoteHost("localhost");
    socket.Connect(server.serverPort());
    ASSERT_TRUE(WaitFor([&] { return socket.State() == SocketState::Connected; }));
    EXPECT_EQ(socket.RemotePort(), server.serverPort());
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();

    socket.SendData("ping");
    QByteArray got;
    ASSERT_TRUE(WaitFor([&] {
        got += peer->readAll();
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, QByteArray("ping"));
    peer->write("pong");
    // BytesReceived counts the unread bytes, reaching 4 once "pong" is all in.
    ASSERT_TRUE(WaitFor([&] { return socket.BytesReceived() == 4; }));
    EXPECT_EQ(socket.GetData(), QByteArray("pong"));
}

TEST(TcpSocket, RefusedConnectionRaisesErrorAndHonoursTheHandlersAnswer)
{
    // Runs twice: once with the handler leaving cancelDisplay false and once with it set true.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "handler cancels the display" : "handler leaves the display on");
        TcpSocket socket;
        socket.setObjectName("SckTCP");
        std::vector<SocketErrorEvent> shown;
        // The display callback records each event it is given, so the test can count the displays.
        socket.SetErrorDisplay([&](const SocketErrorEvent& e) { shown.push_back(e); });
        std::optional<SocketErrorEvent> raised;
        // The handler copies the event before changing it, so raised holds the values as raised,
        // while the later checks see what the handler wrote.
        QObject::connect(&socket, &TcpSocket::Error, [&](SocketErrorEvent& e) {
            raised = e;
            e.description = "handled by host";
            e.cancelDisplay = cancel;
        });
        socket.SetRemoteHost("127.0.0.1");
        // FreePort returns a port that was bound and then released, so nothing listens there and
        // the connection is refused.
        socket.Connect(FreePort());
        ASSERT_TRUE(WaitFor([&] { return raised.has_value(); }));
        EXPECT_EQ(raised->number, sockerr::ConnectionRefused);
        // The expected scode is 0x800A0000 ORed with 10061, that is 0x800A274D, read as a signed
        // 32-bit value.
        EXPECT_EQ(raised->scode, int32_t(0x800A0000u | 10061u));
        EXPECT_EQ(raised->source, "SckTCP");
        EXPECT_FALSE(raised->cancelDisplay);
        EXPECT_EQ(socket.State(), SocketState::Error);
        // LastError keeps the event as the handler left it, with both the new description and
        // cancelDisplay.
        EXPECT_EQ(socket.LastError().description, "handled by host");
        EXPECT_EQ(socket.LastError().cancelDisplay, cancel);
        // The display receives the event only when the handler did not cancel it, and then with
        // the handler's description.
        ASSERT_EQ(shown.size(), cancel ? 0u : 1u);
        if (!cancel) {
            EXPECT_EQ(shown.front().description, "handled by host");
        }
        // Close takes the socket from Error back to Closed.
        socket.Close();
        EXPECT_EQ(socket.State(), SocketState::Closed);
    }
}

TEST(TcpSocket, MembersFailWithTheirErrorNumberAndChangeNothing)
{
    // The occupier listens on all addresses at a system-chosen port, so that port is already taken
    // for the "port in use" case. It must outlive the loop because that case captures it by
    // reference.
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::Any, 0));

    struct Case {
        const char* name;
        std::function<void(TcpSocket&)> prepare;
        std::function<void(TcpSocket&)> act;
        int32_t number;
    };
    // This prepare step does nothing, so the act meets a fresh socket.
    const auto nothing = [](TcpSocket&) {};
    // Connect(65536) is one past the highest port. The LocalPort put while listening picks 1 or 2,
    // whichever differs from the bound port, so the put would be a real change.
    const std::vector<Case> cases{
        {"SendData while closed", nothing, [](TcpSocket& s) { s.SendData("x"); }, sockerr::BadState},
        {"SendData while listening", [](TcpSocket& s) { s.Listen(); }, [](TcpSocket& s) { s.SendData("x"); }, sockerr::BadState},
        {"Listen while listening", [](TcpSocket& s) { s.Listen(); }, [](TcpSocket& s) { s.Listen(); }, sockerr::InvalidOperation},
        {"Connect while listening", [](TcpSocket& s) { s.Listen(); s.SetRemoteHost("127.0.0.1"); },
         [](TcpSocket& s) { s.Connect(80); }, sockerr::InvalidOperation},
        {"Listen on a port in use", [&](TcpSocket& s) { s.SetLocalPort(occupier.serverPort()); },
         [](TcpSocket& s) { s.Listen(); }, sockerr::AddressInUse},
        {"Accept of an unknown request", [](TcpSocket& s) { s.Listen(); }, [](TcpSocket& s) { s.Accept(42); },
         sockerr::InvalidProcedureCall},
        {"Connect without RemoteHost", nothing, [](TcpSocket& s) { s.Connect(80); }, sockerr::InvalidProcedureCall},
        {"Connect to port 0", [](TcpSocket& s) { s.SetRemoteHost("127.0.0.1"); }, [](TcpSocket& s) { s.Connect(0); },
         sockerr::InvalidProcedureCall},
        {"Connect to port 65536", [](TcpSocket& s) { s.SetRemoteHost("127.0.0.1"); },
         [](TcpSocket& s) { s.Connect(65536); }, sockerr::InvalidProcedureCall},
        {"LocalPort below 0", nothing, [](TcpSocket& s) { s.SetLocalPort(-1); }, sockerr::InvalidPropertyValue},
        {"LocalPort above 65535", nothing, [](TcpSocket& s) { s.SetLocalPort(65536); }, sockerr::InvalidPropertyValue},
        {"LocalPort while listening", [](TcpSocket& s) { s.Listen(); },
         [](TcpSocket& s) { s.SetLocalPort(s.LocalPort() == 1 ? 2 : 1); }, sockerr::InvalidOperation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh socket per case keeps one case's state out of the next.
        TcpSocket socket;
        c.prepare(socket);
        // State and LocalPort are captured after prepare, so the checks after act show whether the
        // failing call changed either.
        const SocketState before = socket.State();
        const int32_t portBefore = socket.LocalPort();
        try {
            c.act(socket);
            // Reached only when act returned without throwing.
            ADD_FAILURE() << "no failure raised";
        } catch (const SocketFailure& f) {
            EXPECT_EQ(f.number(), c.number) << f.description().toStdString();
            // Each failure must carry a description as well as its number.
            EXPECT_FALSE(f.description().isEmpty());
        }
        EXPECT_EQ(socket.State(), before);
        EXPECT_EQ(socket.LocalPort(), portBefore);
    }
}

}  // namespace
