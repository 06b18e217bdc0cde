// The server on real sockets: STARTTLS, the limits, and a hostile crowd against a polling monitor.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "fake_ups.h"
#include "nut_server.h"
#include "nut_test_support.h"

namespace kestrin::nut {
namespace {

using testing::FakeUps;
using testing::MonitorRig;
using testing::WaitUntil;

// Writes a users file giving op the beeper.mute command; the TLS and pipelining tests log in as op
// with password op-pass against it.
QString WriteUsers(const QTemporaryDir& dir) { return testing::WriteOpUsers(dir, {"beeper.mute"}); }

// One request line, one reply line, with the loop turning for the server in between.
QString Ask(QTcpSocket& socket, const QByteArray& line) {
  // Waits up to 5 s for a full line or a dropped connection, returning "(no reply)" on timeout, so
  // a silent server fails the comparison instead of hanging the test.
  socket.write(line + "\n");
  if (!WaitUntil([&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; }, 5000))
    return "(no reply)";
  return QString::fromUtf8(socket.readLine()).trimmed();
}

// Waits for the socket to reach UnconnectedState, that is, for the connection to end; false if it
// is still open after timeoutMs.
bool Closed(QTcpSocket& socket, int timeoutMs = 5000) {
  return WaitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

// Each test gets its own fake UPS, a log collecting every line the server logs, and a temporary
// directory for certificates and users files; Start replaces server_, so a test may run several
// servers one after another.
class NutServerTest : public ::testing::Test {
 protected:
  NutServer& Start(NutServerOptions options = {}) {
    // Port 0 lets the system pick a free port, read back through Port().
    options.port = 0;
    server_ = std::make_unique<NutServer>(ups, std::move(options), [this](const QString& l) { log.append(l); });
    QString error;
    // A failed Start is reported with the server's error text, but the reference is still
    // returned, so later steps fail on their own.
    EXPECT_TRUE(server_->Start(&error)) << error.toStdString();
    return *server_;
  }
  void Connect(QTcpSocket& socket) {
    // Connects over loopback only; the test fails if the connection is not up within 5 s.
    socket.connectToHost(QHostAddress::LocalHost, server_->Port());
    ASSERT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
  }

  FakeUps ups;
  QStringList log;
  QTemporaryDir dir;
  std::unique_ptr<NutServer> server_;
};

TEST_F(NutServerTest, LoginAndInstantCommandInsideStartTls) {
  const QString cert = dir.filePath("cert.pem");
  const QString key = dir.filePath("key.pem");
  // Makes a self-signed P-256 certificate for CN localhost, the name the client verifies below;
  // the test is skipped rather than failed where openssl or a TLS backend is missing.
  const auto made = testing::RunClient(
      "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                  "-out", cert, "-days", "2", "-subj", "/CN=localhost"});
  if (made.exitCode != 0) GTEST_SKIP() << "openssl could not make a test certificate: " << made.out.toStdString();
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "this Qt has no TLS backend";
  Start({.usersFile = WriteUsers(dir), .certFile = cert, .keyFile = key});
  // TlsAvailable confirms the certificate and key were loaded, which turns STARTTLS from an error
  // into an offer.
  ASSERT_TRUE(server_->TlsAvailable());

  QSslSocket client;
  QSslConfiguration tls = client.sslConfiguration();
  // The client trusts only this self-signed certificate, so the handshake succeeds only if the
  // server presents it.
  tls.setCaCertificates(QSslCertificate::fromPath(cert));
  client.setSslConfiguration(tls);
  client.setPeerVerifyName("localhost");
  Connect(client);
  // A line sent in the clear right behind STARTTLS must not count once TLS is up.
  client.write("STARTTLS\nUSERNAME injected\n");
  ASSERT_TRUE(WaitUntil([&] { return client.canReadLine(); }));
  // The STARTTLS reply is the last plaintext line; it is read before startClientEncryption so
  // handshake bytes are not mixed into it.
  EXPECT_EQ(client.readLine(), "OK STARTTLS\n");
  client.startClientEncryption();
  // Waits for either the handshake to finish or the connection to drop, so a refused handshake
  // fails at the next assertion with its error text instead of timing out.
  ASSERT_TRUE(WaitUntil([&] { return client.isEncrypted() || client.state() != QAbstractSocket::ConnectedState; }))
      << client.errorString().toStdString();
  ASSERT_TRUE(client.isEncrypted()) << client.errorString().toStdString();

  EXPECT_EQ(Ask(client, "STARTTLS"), "ERR ALREADY-SSL-MODE");
  // Had the injected plaintext USERNAME been kept, this USERNAME would be answered with ERR
  // ALREADY-SET-USERNAME instead of OK.
  EXPECT_EQ(Ask(client, "USERNAME op"), "OK");
  EXPECT_EQ(Ask(client, "PASSWORD op-pass"), "OK");
  EXPECT_EQ(Ask(client, "LOGIN ups"), "OK");
  EXPECT_EQ(Ask(client, "INSTCMD ups beeper.mute"), "OK");
  // Exactly one Silence request reaches the fake UPS, for the one authorised INSTCMD.
  EXPECT_EQ(ups.requests, std::vector{UpsRequest::Silence});
  EXPECT_EQ(Ask(client, "LOGOUT"), "OK Goodbye");
  EXPECT_TRUE(Closed(client));

  // The real client takes the offer too.
  if (QFile::exists("/usr/bin/upsc")) {
    // upsc runs only where installed; its output must report a connection in SSL and end with the
    // status line OL.
    const auto upsc = testing::RunClient("upsc", {QStringLiteral("ups@127.0.0.1:%1").arg(server_->Port()), "ups.status"});
    EXPECT_TRUE(upsc.out.contains("Connected to NUT server 127.0.0.1 in SSL")) << upsc.out.toStdString();
    EXPECT_TRUE(upsc.out.trimmed().endsWith("\nOL")) << upsc.out.toStdString();
  }

  // Without a certificate the client is told so and goes on in the clear.
  server_.reset();
  // server_ has just been reset, so this server starts with default options: no certificate, key
  // or users file.
  Start();
  QTcpSocket plain;
  Connect(plain);
  EXPECT_EQ(Ask(plain, "STARTTLS"), "ERR FEATURE-NOT-CONFIGURED");
  EXPECT_EQ(Ask(plain, "GET VAR ups ups.status"), "VAR ups ups.status \"OL\"");
}

// Handshakes run off the connections' thread: one that fails or stalls there costs its own
// connection, and the connections around it go on being served, inside TLS and out.
TEST_F(NutServerTest, AHandshakeThatFailsOrStallsCostsItsConnectionOnly) {
  const QString cert = dir.filePath("cert.pem");
  const QString key = dir.filePath("key.pem");
  const auto made = testing::RunClient(
      "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                  "-out", cert, "-days", "2", "-subj", "/CN=localhost"});
  ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
  NutServerOptions options{.certFile = cert, .keyFile = key};
  // Both idle limits are raised to 60 s, so only the handshake limit can close the stalled
  // connection within the 15 s waited below.
  options.idleTimeout = options.anonymousTimeout = std::chrono::milliseconds(60'000);
  Start(std::move(options));
  const auto startTls = [&](QTcpSocket& s) {
    Connect(s);
    EXPECT_EQ(Ask(s, "STARTTLS"), "OK STARTTLS");
  };
  // stalled says STARTTLS and then nothing; garbled answers the offer with a plaintext command;
  // plain never asks for TLS; client completes a real handshake.
  QTcpSocket stalled, garbled, plain;
  startTls(stalled);
  startTls(garbled);
  garbled.write("GET VAR ups ups.status\n");  // in the clear, where a ClientHello belongs
  EXPECT_TRUE(Closed(garbled));
  // The close and the log line may arrive separately, so the log is waited for on its own.
  EXPECT_TRUE(WaitUntil([&] { return log.join('\n').contains("TLS handshake failed"); })) << log.join('\n').toStdString();

  Connect(plain);
  // A plaintext client arriving after the failure is served while stalled's handshake is still
  // pending.
  EXPECT_EQ(Ask(plain, "GET VAR ups ups.status"), "VAR ups ups.status \"OL\"");

  QSslSocket client;
  QSslConfiguration tls = client.sslConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(cert));
  client.setSslConfiguration(tls);
  client.setPeerVerifyName("localhost");
  startTls(client);
  client.startClientEncryption();
  ASSERT_TRUE(WaitUntil([&] { return client.isEncrypted() || client.state() != QAbstractSocket::ConnectedState; }))
      << client.errorString().toStdString();
  // Pipelined behind the end of the handshake: the first line may arrive with its last packet.
  client.write("GET VAR ups ups.status\nVER\n");
  // Both replies come back in order, the second being anything but an error.
  ASSERT_TRUE(WaitUntil([&] { return client.canReadLine(); }));
  EXPECT_EQ(client.readLine(), "VAR ups ups.status \"OL\"\n");
  ASSERT_TRUE(WaitUntil([&] { return client.canReadLine(); }));
  EXPECT_FALSE(client.readLine().startsWith("ERR"));  // VER's answer
  EXPECT_EQ(Ask(plain, "GET VAR ups ups.status"), "VAR ups ups.status \"OL\"");
  EXPECT_EQ(stalled.state(), QAbstractSocket::ConnectedState);
  // Three connections remain: stalled, plain and client; garbled was dropped.
  EXPECT_EQ(server_->ClientCount(), 3);
  // The stalled handshake has its time limit, however long the idle limits are.
  EXPECT_TRUE(Closed(stalled, 15000));
  // The log names the 10 s handshake limit, far below the 60 s idle limits set above, so the close
  // came from the handshake limit.
  EXPECT_TRUE(log.join('\n').contains("TLS handshake not finished within 10 s")) << log.join('\n').toStdString();
  // The encrypted client is still served after stalled is removed.
  EXPECT_EQ(Ask(client, "GET VAR ups ups.status"), "VAR ups ups.status \"OL\"");
}

// A good key of another certificate is named as such, not as a file holding no key.
TEST_F(NutServerTest, AKeyOfAnotherCertificateIsRefusedByName) {
  const QString cert = dir.filePath("cert.pem");
  const QString key = dir.filePath("key.pem");
  const QString other = dir.filePath("other.pem");
  ASSERT_EQ(testing::RunClient("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"})
                .exitCode,
            0);
  // A separate P-256 key that is valid in itself but does not belong to cert.pem.
  ASSERT_EQ(testing::RunClient("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-out", other})
                .exitCode,
            0);
  // Built directly rather than through the fixture's Start, whose EXPECT_TRUE would count the
  // expected failure as an error; that is why port 0 is set by hand here.
  NutServerOptions options{.certFile = cert, .keyFile = other};
  options.port = 0;
  NutServer server(ups, std::move(options), [](const QString&) {});
  QString error;
  EXPECT_FALSE(server.Start(&error));
  // The error must name both files and the mismatch, not report a file without a key.
  EXPECT_TRUE(error.contains(other + ": this key does not belong to the certificate in " + cert)) << error.toStdString();
}

TEST_F(NutServerTest, ChecksPasswordsOffTheEventLoopInOrder) {
  Start({.usersFile = WriteUsers(dir)});
  QTcpSocket client;
  Connect(client);
  // Pipelined: the lines behind the check wait for its verdict and keep their order.
  client.write("USERNAME op\nPASSWORD op-pass\nINSTCMD ups beeper.mute\nGET NUMLOGINS ups\nLOGIN ups\nGET NUMLOGINS ups\n");
  // Replies are gathered until all six are in: USERNAME and PASSWORD are OK, INSTCMD is OK only
  // after the password check, and GET NUMLOGINS reads 0 before LOGIN and 1 after it; any
  // reordering breaks this sequence.
  QStringList replies;
  ASSERT_TRUE(WaitUntil([&] {
    while (client.canReadLine()) replies.append(QString::fromUtf8(client.readLine()).trimmed());
    return replies.size() == 6;
  }));
  EXPECT_EQ(replies, (QStringList{"OK", "OK", "OK", "NUMLOGINS ups 0", "OK", "NUMLOGINS ups 1"}));
  // Only the INSTCMD reached the UPS.
  EXPECT_EQ(ups.requests, std::vector{UpsRequest::Silence});
}

TEST_F(NutServerTest, EnforcesLineLengthAndClientCount) {
  // Room for three clients, and lines of at most 100 bytes.
  Start({.maxClients = 3, .maxLineLength = 100});

  QTcpSocket endless;
  Connect(endless);
  // 5000 bytes with no newline pass the 100-byte limit before any line ends; the server answers
  // ERR TOO-LONG and closes.
  endless.write(QByteArray(5000, 'A'));
  ASSERT_TRUE(WaitUntil([&] { return endless.canReadLine() || endless.state() != QAbstractSocket::ConnectedState; }));
  EXPECT_EQ(endless.readLine(), "ERR TOO-LONG\n");
  EXPECT_TRUE(Closed(endless));

  QTcpSocket longLine;
  Connect(longLine);
  // The line is 12 + 200 = 212 bytes, so a complete but oversized line gets the same answer and
  // the same close.
  EXPECT_EQ(Ask(longLine, "GET VAR ups " + QByteArray(200, 'x')), "ERR TOO-LONG");
  EXPECT_TRUE(Closed(longLine));
  // Both dropped clients must leave the count before the crowd fills the three places.
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == 0; }));

  std::vector<std::unique_ptr<QTcpSocket>> crowd;
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(std::make_unique<QTcpSocket>());
    Connect(*crowd.back());
  }
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == 3; }));
  for (int i = 0; i < 2; ++i) {
    crowd.push_back(std::make_unique<QTcpSocket>());
    // The two extra sockets skip Connect, which asserts that the connection comes up; these are
    // expected to be closed.
    crowd.back()->connectToHost(QHostAddress::LocalHost, server_->Port());
  }
  for (int i = 3; i < 5; ++i) EXPECT_TRUE(Closed(*crowd[i])) << i;
  // The three admitted clients are still served after the refusals.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(*crowd[i], "NETVER"), "1.3") << i;
  EXPECT_EQ(server_->ClientCount(), 3);
  // Two refusals produce a single "refusing connections" log line.
  EXPECT_EQ(log.filter("refusing connections").size(), 1) << log.join('\n').toStdString();

  // There is room again once one leaves.
  EXPECT_EQ(Ask(*crowd[0], "LOGOUT"), "OK Goodbye");
  EXPECT_TRUE(Closed(*crowd[0]));
  // Waiting for the count to drop to 2 keeps the late client from arriving while all three places
  // are still taken.
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == 2; }));
  QTcpSocket late;
  Connect(late);
  EXPECT_EQ(Ask(late, "NETVER"), "1.3");
}

TEST_F(NutServerTest, DropsClientsThatStaySilent) {
  // Clients that send no complete line for 1.5 s are dropped.
  Start({.idleTimeout = std::chrono::milliseconds(1500)});
  QTcpSocket talker, silent, halfLine;
  Connect(talker);
  Connect(silent);
  Connect(halfLine);
  // A line that never ends does not count as talking.
  halfLine.write("GET VAR ups");
  // Six rounds of about 300 ms keep the event loop turning for roughly 1.8 s, past the 1.5 s
  // limit, while talker sends a line every round.
  for (int round = 0; round < 6; ++round) {
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Ask(talker, "VER"), "Kestrin 1.1 network UPS server") << round;
  }
  // silent and halfLine must be closed within 2 s more, while talker, last heard from under 300 ms
  // ago, stays connected.
  EXPECT_TRUE(Closed(silent, 2000));
  EXPECT_TRUE(Closed(halfLine, 2000));
  EXPECT_EQ(talker.state(), QAbstractSocket::ConnectedState);
}

// Hostile clients run in another process so that only the server's work lands on the loop.
constexpr const char* kHostileClients = R"PY(
import os, random, resource, socket, sys, threading, time
port = int(sys.argv[1]); seconds = float(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
end = time.time() + seconds
def connect(rcvbuf=None):
    s = socket.socket(); s.settimeout(2)
    if rcvbuf: s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port)); return s
def endless():
    while time.time() < end:
        try:
            s = connect()
            while time.time() < end: s.sendall(b"A" * 4096)
        except OSError: pass
def garbage():
    junk = os.urandom(512 * 50)
    while time.time() < end:
        try:
            s = connect()
            s.sendall(junk.replace(b"\n", b"\r") + b"\n" + os.urandom(2048))
            s.close()
        except OSError: pass
def guesser():
    while time.time() < end:
        try:
            s = connect()
            s.sendall(b"USERNAME op\nPASSWORD guess\nINSTCMD ups beeper.mute\n"); s.recv(100); s.close()
        except OSError: pass
def deaf():
    while time.time() < end:
        try:
            s = connect(rcvbuf=4096)
            while time.time() < end: s.sendall(b"LIST VAR ups\n" * 100)
        except OSError: pass
def flood():
    # The others take their places first; then the flood holds every free one.
    time.sleep(1)
    held, n = [], 0
    while time.time() < end and n < 2000:
        try: held.append(connect()); n += 1
        except OSError: time.sleep(0.01)
    print("opened", n, "connections in", round(seconds - (end - time.time()), 1), "s", flush=True)
# The flood gets processes of its own, so the other clients do not slow it down.
children = []
for _ in range(4):
    child = os.fork()
    if child == 0:
        flood()
        os._exit(0)
    children.append(child)
workers = [threading.Thread(target=f) for f in (endless, garbage, guesser, deaf)]
for w in workers: w.start()
for w in workers: w.join()
for child in children: os.waitpid(child, 0)
print("done after", round(seconds - (end - time.time()), 1), "s", flush=True)
)PY";

// Runs a python3 script against the server from another process: one thread streams bytes with no
// newline, one sends random bytes holding a single newline, one sends a wrong password and then
// INSTCMD, one pipelines LIST VAR behind a 4096-byte receive buffer it never reads, and four
// forked processes each open up to 2000 connections after one second. The script raises its
// open-file soft limit to the hard limit so the connection count is not capped by its own
// descriptors.
TEST(NutHostileClients, LeaveTheMonitorPollingOnTime) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is needed to play the hostile clients";
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(rig.Serve({.users = WriteUsers(dir).toStdString()}, &error)) << error.toStdString();
  // The monitor must be in contact with the simulated UPS before the script starts, so any loss
  // seen later happens during the run.
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));

  // The poll timer shares the loop with this probe: a late probe means a late poll.
  QElapsedTimer sinceTick;
  qint64 worstGap = 0;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Each 20 ms tick records the time since the previous one; a worst gap far above 20 ms means
    // the loop was held up for that long.
    worstGap = std::max(worstGap, sinceTick.restart());
  });
  int refreshes = 0;
  bool commLost = false;
  CoreListener listener;
  // Counts every refresh of the monitor core and notes whether any of them saw communication lost.
  listener.refreshed = [&] {
    ++refreshes;
    commLost = commLost || !rig.CommOk();
  };
  rig.Core().setListener(listener);

  QFile script(dir.filePath("hostile.py"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(kHostileClients);
  script.close();
  // The duration goes to the script and also sets the expected refresh count below.
  const int seconds = 6;
  sinceTick.start();
  probe.start();
  // RunClient is given 60 s, ten times the script's run, to cover its start and its wait for the
  // forked processes.
  const auto attack = testing::RunClient("python3", {script.fileName(), QString::number(rig.Server().Port()),
                                                     QString::number(seconds)}, 60000);
  probe.stop();
  EXPECT_EQ(attack.exitCode, 0) << attack.out.toStdString();
  // A flood process prints an "opened" line when it ends, so seeing one shows the flood ran.
  EXPECT_TRUE(attack.out.contains("opened")) << attack.out.toStdString();
  std::printf("%s worst gap %lld ms, %d refreshes, %d clients left\n", qPrintable(attack.out), static_cast<long long>(worstGap), refreshes, rig.Server().ClientCount());

  // The figures are attached to the test's recorded results as properties.
  RecordProperty("worst_loop_gap_ms", static_cast<int>(worstGap));
  RecordProperty("refreshes", refreshes);
  EXPECT_LT(worstGap, 1000) << "the event loop stalled";
  EXPECT_FALSE(commLost) << "a poll went unanswered while the clients raged";
  // At least half the polls due during the run: with seconds = 6 that is 6000 / kPollMs / 2
  // refreshes.
  EXPECT_GE(refreshes, seconds * 1000 / MonitorRig::kPollMs / 2);
  // Each kind of abuse met its limit rather than slipping through.
  for (const char* why : {"line longer than", "does not read its replies", "refusing connections"})
    EXPECT_FALSE(rig.log.filter(why).isEmpty()) << why;
  // The server is still there for a well-behaved client.
  WaitUntil([&] { return rig.Server().ClientCount() == 0; }, 5000);
  // After up to 5 s for the hostile connections to drain, upsc must still read OL, and the alarm
  // must not be silenced, showing the wrong-password INSTCMDs never went through.
  const auto after = testing::RunClient("upsc", {rig.Address(), "ups.status"});
  EXPECT_EQ(after.out.trimmed().split('\n').last(), "OL") << after.out.toStdString();
  EXPECT_FALSE(rig.Sim().AlarmSilenced());
}

}  // namespace
}  // namespace kestrin::nut
