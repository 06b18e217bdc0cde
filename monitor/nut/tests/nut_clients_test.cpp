// The real Debian clients against the monitor serving a simulated UPS.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/display_values.h"
#include "nut_test_support.h"
#include "nut_variables.h"

namespace kestrin::nut {
namespace {

using testing::MonitorRig;
using testing::RunClient;
using testing::WaitUntil;

// Grants the op user beeper.mute and load.off only, so load.on is refused below.
QString WriteUsers(const QTemporaryDir& dir) { return testing::WriteOpUsers(dir, {"beeper.mute", "load.off"}); }

// upsc prints NAME: VALUE lines; the split is at the first ": ", so a value containing one stays
// whole, and a line without it or starting with it is dropped.
std::map<QString, QString> ParseUpsc(const QString& out) {
  std::map<QString, QString> vars;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(": ");
    if (colon > 0) vars[line.left(colon)] = line.mid(colon + 2);
  }
  return vars;
}

class NutClientsTest : public ::testing::Test {
 protected:
  // Skips rather than fails when Debian's client binaries are absent from their fixed /usr/bin
  // paths.
  void SetUp() override {
    if (!QFile::exists("/usr/bin/upsc") || !QFile::exists("/usr/bin/upscmd"))
      GTEST_SKIP() << "Debian's nut-client is not installed (scripts/setup.sh installs it)";
  }
};

TEST_F(NutClientsTest, UpscReadsWhatTheMonitorDecoded) {
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  QString error;
  ASSERT_TRUE(rig.Serve({}, &error)) << error.toStdString();
  // Waits for good communication, so upsc sees decoded readings rather than stale data.
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));

  const auto result = RunClient("upsc", {rig.Address()});
  ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
  auto vars = ParseUpsc(result.out);
  const auto& s = rig.Core().Frame().Sample;
  // Each expected value comes from the sampled frame itself; ups.load is the highest of the three
  // phase loads (35, 47 and 40 give 47), and the nominal power is the kVA rating times 1000.
  const std::pair<const char*, int32_t> expected[] = {
      {"input.L1-N.voltage", s.Vi0}, {"input.L2-N.voltage", s.Vi1}, {"input.L3-N.voltage", s.Vi2},
      {"output.L1-N.voltage", s.Vo0}, {"output.L2-N.voltage", s.Vo1}, {"output.L3-N.voltage", s.Vo2},
      {"output.L1.power.percent", s.Io0}, {"output.L2.power.percent", s.Io1},
      {"output.L3.power.percent", s.Io2}, {"ups.load", std::max({s.Io0, s.Io1, s.Io2})},
      {"input.frequency", s.Fi0}, {"output.frequency", 50}, {"battery.voltage", s.BV},
      {"battery.charge", RefreshDisplays(rig.Core().Frame()).Bar("ProcBar2")},
      {"battery.capacity", rig.Sim().State().BattAh}, {"ups.power.nominal", rig.Sim().State().UpsKva * 1000},
      {"input.phases", 3}, {"output.phases", 3},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(vars[name], QString::number(value)) << name;
  // The simulator's own readings, through the frame and the decoding.
  EXPECT_EQ(vars["input.L1-N.voltage"], QString::number(rig.Sim().State().Vi[0]));
  EXPECT_EQ(vars["ups.status"], "OL");
  EXPECT_EQ(vars["device.type"], "ups");
  EXPECT_EQ(vars["driver.name"], "kestrin");

  const auto list = RunClient("upsc", {"-l", QStringLiteral("127.0.0.1:%1").arg(rig.Server().Port())});
  // upsc -l lists the served UPS names; the last line must be the default name "ups".
  EXPECT_EQ(list.out.trimmed().split('\n').last(), "ups") << list.out.toStdString();

  // An unknown UPS name makes upsc exit nonzero with the server's unknown-UPS error.
  const auto wrong = RunClient("upsc", {QStringLiteral("nosuch@127.0.0.1:%1").arg(rig.Server().Port())});
  EXPECT_NE(wrong.exitCode, 0);
  EXPECT_TRUE(wrong.out.contains("Error: Unknown UPS")) << wrong.out.toStdString();

  const auto one = RunClient("upsc", {rig.Address(), "output.L2-N.voltage"});
  EXPECT_EQ(one.out.trimmed().split('\n').last(), QString::number(s.Vo1)) << one.out.toStdString();
}

TEST_F(NutClientsTest, StatusFollowsMainsFailureAndLostCommunication) {
  // The simulator script makes the mains fail and later falls silent, so one run passes through
  // OL, OB and stale data.
  MonitorRig rig("5 mains fail\n10 silent 120\n");
  ASSERT_TRUE(rig.Ok());
  QString error;
  ASSERT_TRUE(rig.Serve({.upsName = "rack1"}, &error)) << error.toStdString();
  const QString address = QStringLiteral("rack1@127.0.0.1:%1").arg(rig.Server().Port());
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));

  EXPECT_EQ(RunClient("upsc", {address, "ups.status"}).out.trimmed().split('\n').last(), "OL");
  ASSERT_TRUE(WaitUntil([&] { return !quorvel::FromBool16(rig.Core().Status().Status.InputOk); }));
  EXPECT_EQ(RunClient("upsc", {address, "ups.status"}).out.trimmed().split('\n').last(), "OB");
  // On battery, the input frequency reads 0.
  EXPECT_EQ(RunClient("upsc", {address, "input.frequency"}).out.trimmed().split('\n').last(), "0");
  // Once communication is lost, the server answers with a stale-data error instead of the last
  // readings.
  ASSERT_TRUE(WaitUntil([&] { return !rig.CommOk(); }));
  const auto stale = RunClient("upsc", {address, "ups.status"});
  EXPECT_NE(stale.exitCode, 0);
  EXPECT_TRUE(stale.out.contains("Error: Data stale")) << stale.out.toStdString();
}

TEST_F(NutClientsTest, UpscmdSilencesTheUpsOnlyWithTheRightPassword) {
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(rig.Serve({.users = WriteUsers(dir).toStdString()}, &error)) << error.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));

  // Four refusals: a wrong password, an unknown user (given the same error, so names cannot be
  // told apart), a command the user was not granted and one the server does not offer. None may
  // echo the password.
  const struct {
    QStringList args;
    const char* says;
  } refused[] = {
      {{"-u", "op", "-p", "wrong", rig.Address(), "beeper.mute"}, "ERR ACCESS-DENIED"},
      {{"-u", "nobody", "-p", "op-pass", rig.Address(), "beeper.mute"}, "ERR ACCESS-DENIED"},
      {{"-u", "op", "-p", "op-pass", rig.Address(), "load.on"}, "ERR ACCESS-DENIED"},
      {{"-u", "op", "-p", "op-pass", rig.Address(), "test.battery.start"}, "ERR CMD-NOT-SUPPORTED"},
  };
  for (const auto& c : refused) {
    const auto result = RunClient("upscmd", c.args);
    EXPECT_NE(result.exitCode, 0) << c.args.join(' ').toStdString();
    EXPECT_TRUE(result.out.contains(c.says)) << result.out.toStdString();
    EXPECT_FALSE(result.out.contains("op-pass"));
  }
  // Several polls go by: nothing was requested, so nothing reached the UPS.
  const int waitMs = 4 * MonitorRig::kPollMs;
  // A predicate that never holds turns WaitUntil into a plain wait of waitMs.
  WaitUntil([] { return false; }, waitMs);
  EXPECT_FALSE(rig.Core().SilenceRequest());
  EXPECT_FALSE(rig.Sim().AlarmSilenced());
  EXPECT_FALSE(rig.Sim().IsOff());

  const auto ok = RunClient("upscmd", {"-u", "op", "-p", "op-pass", rig.Address(), "beeper.mute"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out.toStdString();
  EXPECT_TRUE(ok.out.contains("OK")) << ok.out.toStdString();
  // The request waits for the poll, like the window's button; the poll then sends it.
  EXPECT_TRUE(rig.Core().SilenceRequest() || rig.Sim().AlarmSilenced());
  EXPECT_TRUE(WaitUntil([&] { return rig.Sim().AlarmSilenced(); }, 3000));
  EXPECT_FALSE(rig.Core().SilenceRequest());
  // The password must appear in no log line, whether the command succeeded or was refused.
  for (const QString& line : rig.log) EXPECT_FALSE(line.contains("op-pass")) << line.toStdString();

  // load.off is granted, and it reaches the simulator as a power-off.
  const auto off = RunClient("upscmd", {"-u", "op", "-p", "op-pass", rig.Address(), "load.off"});
  EXPECT_EQ(off.exitCode, 0) << off.out.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return rig.Sim().IsOff(); }, 3000));
}

TEST(NutBatteryCharge, AgreesWithTheMonitorsBatteryBar) {
  TypFrame frame;
  // Every battery voltage from 0 to 405 must give the same percent in the server's battery.charge
  // as in the window's battery bar.
  for (int32_t bv = 0; bv <= 405; ++bv) {
    frame.Sample.BV = bv;
    ASSERT_EQ(BatteryChargePercent(bv), RefreshDisplays(frame).Bar("ProcBar2")) << bv;
  }
}

TEST(NutAttach, FlagsAreCheckedBeforeAnythingListens) {
  testing::MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  // Each bad flag set must give no server and an error naming the problem: flags without a listen
  // address, a malformed or out-of-range port, an unreadable users file, a certificate without a
  // key, a missing certificate, a bad UPS name and an address the server cannot listen on.
  const struct {
    NutFlagValues flags;
    const char* message;
  } cases[] = {
      {{.users = "/nonexistent"}, "need --nut-listen"},
      {{.listen = "localhost:x"}, "--nut-listen takes [ADDR:]PORT"},
      {{.listen = "127.0.0.1:99999"}, "--nut-listen takes [ADDR:]PORT"},
      {{.listen = "127.0.0.1:0", .users = "/nonexistent/users"}, "/nonexistent/users: cannot read"},
      {{.listen = "127.0.0.1:0", .cert = "/tmp/cert.pem"}, "--nut-cert and --nut-key go together"},
      {{.listen = "127.0.0.1:0", .cert = "/nonexistent.pem", .key = "/nonexistent.key"}, "/nonexistent.pem"},
      {{.listen = "127.0.0.1:0", .upsName = "two words"}, "--ups-name takes"},
      {{.listen = "192.0.2.1:0"}, "cannot listen on 192.0.2.1:0"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(AttachNutServer(rig.Board(), c.flags, &error), nullptr) << c.message;
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
  // With no flags at all there is no server and no error, since serving is optional.
  QString error;
  EXPECT_EQ(AttachNutServer(rig.Board(), {}, &error), nullptr);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

}  // namespace
}  // namespace kestrin::nut
