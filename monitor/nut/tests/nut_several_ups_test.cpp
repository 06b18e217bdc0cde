// One server for several UPSes: the real upsc, upscmd and a raw socket on loopback against the
// server alone (each UPS a fake) and against monitors polling simulated UPSes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "fake_ups.h"
#include "nut_server.h"
#include "nut_test_support.h"

namespace kestrin::nut {
namespace {

using testing::FakeUps;
using testing::MonitorRig;
using testing::RunClient;
using testing::WaitUntil;

// What upsc printed last: the value asked for, or the error.
QString LastLine(const testing::ProcessResult& r) { return r.out.trimmed().split('\n').last(); }

// Sends one protocol line and returns the first reply line, trimmed. The wait spins the event loop
// because the server runs on this same thread. A dropped connection also ends the wait, so the
// caller gets whatever is buffered, possibly an empty string. "(no reply)" comes back only after
// the full 5 s pass with neither a line nor a disconnect.
QString Ask(QTcpSocket& socket, const QByteArray& line) {
  socket.write(line + "\n");
  if (!WaitUntil([&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; }, 5000))
    return "(no reply)";
  return QString::fromUtf8(socket.readLine()).trimmed();
}

class SeveralUpsTest : public ::testing::Test {
 protected:
  // GTEST_SKIP here stops every test of the fixture before its body runs, so no test ever fails
  // just because a client binary is absent.
  void SetUp() override {
    if (!QFile::exists("/usr/bin/upsc") || !QFile::exists("/usr/bin/upscmd"))
      GTEST_SKIP() << "Debian's nut-client is not installed (scripts/setup.sh installs it)";
  }
  QString At(const QString& ups, quint16 port) const { return QStringLiteral("%1@127.0.0.1:%2").arg(ups).arg(port); }
  // Only the last output line is kept: the value on success, the error text on failure. This lets
  // one comparison check either kind of answer.
  QString Upsc(const QString& ups, quint16 port, const char* variable) {
    return LastLine(RunClient("upsc", {At(ups, port), variable}));
  }

  // The users file lives in dir, and dir lasts as long as the fixture, so the file outlives the
  // server that reads it. log collects every line the server reports through its callback.
  QTemporaryDir dir;
  QStringList log;
};

TEST_F(SeveralUpsTest, EachUpsIsListedReadAndCommandedByItsOwnName) {
  FakeUps a, b, c;
  a.readings.Vi = {231, 232, 233};
  b.readings.Vi = {211, 212, 213};
  c.readings.Vi = {221, 222, 223};
  // Only rack-b loses its input, so its status reads OB while the other two read OL; any leak of
  // status between UPSes would show here.
  b.readings.inputOk = false;
  NutServerOptions options;
  // Port 0 lets the system pick a free port. The real one is only known after Start, through
  // Port().
  options.port = 0;
  // The op user gets beeper.mute for the upscmd calls below, and upsmon for the raw session's
  // PRIMARY request.
  options.usersFile = testing::WriteOpUsers(dir, {"beeper.mute", "upsmon"});
  // The position in this list is each UPS's index: rack-a 0, rack-b 1, rack-c 2. Publish(0) and
  // LoginCount(2) below address UPSes by these numbers.
  NutServer server({{"rack-a", "Row 1", &a}, {"rack-b", "Row 2", &b}, {"rack-c", "Row 3", &c}}, options,
                   [this](const QString& l) { log.append(l); });
  QString error;
  ASSERT_TRUE(server.Start(&error)) << error.toStdString();
  const quint16 port = server.Port();
  EXPECT_TRUE(log.contains(QStringLiteral("serving UPSes rack-a, rack-b, rack-c on 127.0.0.1:%1").arg(port)))
      << log.join('\n').toStdString();

  const auto list = RunClient("upsc", {"-l", QStringLiteral("127.0.0.1:%1").arg(port)});
  ASSERT_EQ(list.exitCode, 0) << list.out.toStdString();
  // The names must come back in the order they were declared.
  EXPECT_TRUE(list.out.endsWith("rack-a\nrack-b\nrack-c\n")) << list.out.toStdString();
  const auto described = RunClient("upsc", {"-L", QStringLiteral("127.0.0.1:%1").arg(port)});
  EXPECT_TRUE(described.out.contains("rack-b: Row 2\n")) << described.out.toStdString();

  const struct {
    const char* ups;
    const char* variable;
    const char* value;
  } reads[] = {
      {"rack-a", "input.L1-N.voltage", "231"}, {"rack-b", "input.L1-N.voltage", "211"},
      {"rack-c", "input.L3-N.voltage", "223"}, {"rack-a", "ups.status", "OL"},
      {"rack-b", "ups.status", "OB"},          {"rack-c", "ups.status", "OL"},
      {"nosuch", "ups.status", "Error: Unknown UPS"},
  };
  // The phase in the variable name picks the element of Vi. For example, rack-c's
  // input.L3-N.voltage is Vi[2], which is 223. The unknown name yields the error text as its last
  // line.
  for (const auto& r : reads) EXPECT_EQ(Upsc(r.ups, port, r.variable), r.value) << r.ups << " " << r.variable;

  // The command reaches the UPS it names and no other.
  const auto mute = RunClient("upscmd", {"-u", "op", "-p", "op-pass", At("rack-b", port), "beeper.mute"});
  EXPECT_EQ(mute.exitCode, 0) << mute.out.toStdString();
  // Exactly one Silence request reaches b, and none reaches the other two.
  EXPECT_EQ(b.requests, std::vector{UpsRequest::Silence});
  EXPECT_TRUE(a.requests.empty());
  EXPECT_TRUE(c.requests.empty());
  // rack-d was never configured, so upscmd exits non-zero and shows the server's ERR UNKNOWN-UPS.
  const auto unknown = RunClient("upscmd", {"-u", "op", "-p", "op-pass", At("rack-d", port), "beeper.mute"});
  EXPECT_NE(unknown.exitCode, 0);
  EXPECT_TRUE(unknown.out.contains("ERR UNKNOWN-UPS")) << unknown.out.toStdString();

  // A primary's FSD for one UPS: its clients see it, the others' status stays its own.
  QTcpSocket primary;
  // This raw session speaks the protocol itself. Each step depends on the one before, so ASSERT
  // stops at the first refusal.
  primary.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitUntil([&] { return primary.state() == QAbstractSocket::ConnectedState; }, 5000));
  for (const auto& [line, reply] : std::initializer_list<std::pair<QByteArray, QString>>{
           {"USERNAME op", "OK"}, {"PASSWORD op-pass", "OK"}, {"LOGIN rack-c", "OK"},
           {"PRIMARY rack-c", "OK PRIMARY-GRANTED"}, {"FSD rack-c", "OK FSD-SET"}})
    ASSERT_EQ(Ask(primary, line), reply) << line.toStdString();
  // FSD is appended to rack-c's status only.
  EXPECT_EQ(Upsc("rack-c", port, "ups.status"), "OL FSD");
  EXPECT_EQ(Upsc("rack-a", port, "ups.status"), "OL");
  EXPECT_EQ(Upsc("rack-b", port, "ups.status"), "OB");
  // LoginCount takes a UPS index, and with no argument it gives the total. The upsc runs above do
  // not log in, so the raw session is the only login.
  ASSERT_TRUE(WaitUntil([&] { return server.LoginCount(2) == 1; }));
  EXPECT_EQ(server.LoginCount(0), 0);
  EXPECT_EQ(server.LoginCount(), 1);

  // One UPS falls silent: it alone goes stale.
  a.readings.commOk = false;
  // The server takes rack-a's readings again. With commOk now false, only rack-a answers stale,
  // while the other UPSes still give values.
  server.Publish(0);
  EXPECT_EQ(Upsc("rack-a", port, "ups.status"), "Error: Data stale");
  EXPECT_EQ(Upsc("rack-b", port, "input.L1-N.voltage"), "211");
  EXPECT_EQ(Upsc("rack-c", port, "input.L1-N.voltage"), "221");
}

// Monitors polling three simulated UPSes, one of which stops answering, behind one server.
TEST_F(SeveralUpsTest, MonitorsBehindOneServerKeepTheirOwnStateWhenOneFallsSilent) {
  MonitorRig left;
  // Only right's scenario fails the mains and only quiet's falls silent; left keeps the default
  // scenario.
  MonitorRig right("2 mains fail\n");
  MonitorRig quiet("4 silent 600\n");
  ASSERT_TRUE(left.Ok() && right.Ok() && quiet.Ok());
  // Only left has a location, so upsc -L shows "at Row 1" for it. The others show the model line
  // expected below.
  UpsBoard::Make(left.Driver(), testing::NamedUps("left", "Row 1"));
  UpsBoard::Make(right.Driver(), testing::NamedUps("right"));
  UpsBoard::Make(quiet.Driver(), testing::NamedUps("quiet"));
  QString error;
  // The boards are indexed in this order: left 0, right 1, quiet 2. ShutdownSecondaries(0) and
  // WithdrawForcedShutdown(0) rely on these indexes.
  auto nut = AttachNutServer({&left.Board(), &right.Board(), &quiet.Board()},
                             {.listen = "127.0.0.1:0", .users = testing::WriteOpUsers(dir, {"beeper.mute"}).toStdString()},
                             &error, [this](const QString& l) { log.append(l); });
  ASSERT_NE(nut, nullptr) << error.toStdString();
  const quint16 port = nut->Server().Port();
  // No client asks anything until all three monitors talk to their UPSes, so no early read comes
  // back stale.
  ASSERT_TRUE(WaitUntil([&] { return left.CommOk() && right.CommOk() && quiet.CommOk(); }));

  const auto described = RunClient("upsc", {"-L", QStringLiteral("127.0.0.1:%1").arg(port)});
  EXPECT_TRUE(described.out.endsWith("left: at Row 1\nright: Kestrin three-phase UPS\nquiet: Kestrin three-phase UPS\n"))
      << described.out.toStdString();
  // The check waits until right's core has seen the input loss before expecting OB.
  ASSERT_TRUE(WaitUntil([&] { return !quorvel::FromBool16(right.Core().Status().Status.InputOk); }));
  EXPECT_EQ(Upsc("right", port, "ups.status"), "OB");
  EXPECT_EQ(Upsc("left", port, "ups.status"), "OL");

  // This host's own policy takes the left UPS's clients down: FSD there and nowhere else.
  bool done = false;
  // FSD shows at once, checked just below, while the completion callback arrives through the event
  // loop and is awaited afterwards.
  nut->ShutdownSecondaries(0, std::chrono::milliseconds(0), [&] { done = true; });
  EXPECT_EQ(Upsc("left", port, "ups.status"), "OL FSD");
  EXPECT_EQ(Upsc("right", port, "ups.status"), "OB");
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  // The FSD is withdrawn for index 0 only, so left reads OL again, and right's board never carried
  // FSD.
  nut->WithdrawForcedShutdown(0, left.Core());
  EXPECT_EQ(Upsc("left", port, "ups.status"), "OL");
  EXPECT_FALSE(right.Board().ForcedShutdown());

  // The silenced command reaches the right UPS's line only.
  const auto mute = RunClient("upscmd", {"-u", "op", "-p", "op-pass", At("right", port), "beeper.mute"});
  EXPECT_EQ(mute.exitCode, 0) << mute.out.toStdString();
  // The silence request reaches the simulator over its serial line, which takes time, hence the
  // wait of up to 3 s.
  EXPECT_TRUE(WaitUntil([&] { return right.Sim().AlarmSilenced(); }, 3000));
  EXPECT_FALSE(left.Sim().AlarmSilenced());

  // The quiet UPS stops answering: its clients hear it is stale; the others' answers do not wait.
  ASSERT_TRUE(WaitUntil([&] { return !quiet.CommOk(); }, 20000));
  const auto stale = RunClient("upsc", {At("quiet", port), "ups.status"});
  EXPECT_NE(stale.exitCode, 0);
  EXPECT_EQ(LastLine(stale), "Error: Data stale");
  // The 3 s limit makes RunClient kill upsc and report -1 if the silent UPS held up the answers
  // about left.
  const auto readLeft = RunClient("upsc", {At("left", port)}, 3000);
  EXPECT_EQ(readLeft.exitCode, 0) << readLeft.out.toStdString();
  EXPECT_TRUE(readLeft.out.contains("input.L1-N.voltage: " + QString::number(left.Sim().State().Vi[0])))
      << readLeft.out.toStdString();
  EXPECT_EQ(Upsc("right", port, "ups.status"), "OB");
}

// Each case rebuilds both identities on the same two rigs. The attach must return null, with an
// error naming the problem: a name used twice, a name with a space, or an empty name.
TEST(SeveralUpsAttach, NamesMustBeUsableAndDistinct) {
  MonitorRig a, b;
  ASSERT_TRUE(a.Ok() && b.Ok());
  const struct {
    const char* first;
    const char* second;
    const char* message;
  } cases[] = {
      {"same", "same", "two UPSes are named \"same\""},
      {"fine", "two words", "UPS name \"two words\""},
      {"", "fine", "UPS name \"\""},
  };
  for (const auto& c : cases) {
    UpsBoard::Make(a.Driver(), testing::NamedUps(c.first));
    UpsBoard::Make(b.Driver(), testing::NamedUps(c.second));
    QString error;
    EXPECT_EQ(AttachNutServer({&a.Board(), &b.Board()}, {.listen = "127.0.0.1:0"}, &error), nullptr) << c.message;
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
}

}  // namespace
}  // namespace kestrin::nut
