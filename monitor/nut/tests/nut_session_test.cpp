/*
 * Drives NutSession line by line with no sockets: each test sends protocol lines through
 * HandleLineNow or HandleLine and compares the reply text, while a FakeUps records the requests
 * that reach the UPS. Sessions built by one fixture share a NutSharedState, so logins, client
 * lists and forced shutdown set in one session show up in another, and destroying a session takes
 * its login away. The users are parsed once from lines built with FormatNutUserLine and
 * HashNutPassword. Free functions that turn readings into status words, variable values and
 * battery charge are checked on their own, and a second fixture serves three UPSes through one
 * session.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

#include "fake_ups.h"
#include "nut_session.h"
#include "nut_users.h"
#include "nut_variables.h"

namespace kestrin::nut {
namespace {

using testing::FakeUps;

// Passed as the iteration count to HashNutPassword for every test user.
constexpr int kFastIterations = 1000;

// Built once on first use and shared by all tests: op may run beeper.mute and load.on, admin has
// all, and mon has upsmon, which the cases below show grants no instant commands. admin's password
// holds a space, so it has to be quoted on a PASSWORD line. A parse failure throws, failing every
// test that reaches this point.
const NutUsers& TestUsers() {
  static const NutUsers users = [] {
    const QString text = FormatNutUserLine("op", HashNutPassword("op-secret", kFastIterations), {"beeper.mute", "load.on"}) +
                         "\n" + FormatNutUserLine("admin", HashNutPassword("admin secret", kFastIterations), {"all"}) +
                         "\n" + FormatNutUserLine("mon", HashNutPassword("mon-secret", kFastIterations), {"upsmon"}) + "\n";
    QString error;
    auto parsed = NutUsers::Parse(text.toUtf8(), "users", &error);
    if (!parsed) throw std::runtime_error(error.toStdString());
    return *parsed;
  }();
  return users;
}

class NutSessionTest : public ::testing::Test {
 protected:
  // loopback sets both the peer address and the flag the session uses to decide whether a password
  // may be sent in the clear; tls only says whether STARTTLS can be offered. Every session logs
  // into the fixture's log.
  std::unique_ptr<NutSession> Open(bool loopback = true, bool tls = false) {
    NutSessionConfig config;
    config.tlsAvailable = tls;
    return std::make_unique<NutSession>(config, ups, &TestUsers(), shared, loopback ? "127.0.0.1" : "192.0.2.7",
                                        loopback, [this](const std::string& l) { log.push_back(l); });
  }
  // Passes the same users to HandleLineNow, so the final answer comes back in one call, unlike
  // HandleLine, which may first ask the caller for a credential check.
  std::string Say(NutSession& s, std::string_view line) { return HandleLineNow(s, &TestUsers(), line).text; }
  std::string Say(std::string_view line) {
    // Opens a loopback session on first use and keeps it for the rest of the test.
    if (!session) session = Open();
    return Say(*session, line);
  }

  FakeUps ups;
  NutSharedState shared;
  std::vector<std::string> log;
  std::unique_ptr<NutSession> session;
};

TEST_F(NutSessionTest, AnswersQueriesAsClientsExpect) {
  // All lines go to one session in order and none gives a username, which is why LOGIN at the end
  // is refused for lack of one. Commands are matched regardless of case, as the lowercase get var
  // shows. An unknown variable still gets a placeholder DESC but is refused by GET TYPE; ups.alarm
  // is refused while the UPS is healthy. STARTTLS is refused because this fixture's sessions are
  // opened without tlsAvailable. A quoted argument holding a space or a newline, or a quote never
  // closed, is an invalid argument.
  const std::pair<const char*, const char*> cases[] = {
      {"VER", "Kestrin 1.1 network UPS server\n"},
      {"NETVER", "1.3\n"},
      {"LIST UPS", "BEGIN LIST UPS\nUPS ups \"Kestrin three-phase UPS\"\nEND LIST UPS\n"},
      {"GET VAR ups ups.status", "VAR ups ups.status \"OL\"\n"},
      {"get var ups input.L2-N.voltage", "VAR ups input.L2-N.voltage \"231\"\n"},
      {"GET VAR ups ups.load", "VAR ups ups.load \"47\"\n"},
      {"GET VAR ups battery.charge", "VAR ups battery.charge \"94\"\n"},
      {"GET VAR ups ups.power.nominal", "VAR ups ups.power.nominal \"20000\"\n"},
      {"GET VAR ups battery.capacity", "VAR ups battery.capacity \"65\"\n"},
      {"GET VAR ups driver.name", "VAR ups driver.name \"kestrin\"\n"},
      {"GET TYPE ups input.frequency", "TYPE ups input.frequency NUMBER\n"},
      {"GET TYPE ups device.type", "TYPE ups device.type STRING:64\n"},
      {"GET DESC ups output.L3.power.percent", "DESC ups output.L3.power.percent \"Output load, phase C (percent)\"\n"},
      {"GET DESC ups no.such.var", "DESC ups no.such.var \"Description unavailable\"\n"},
      {"GET CMDDESC ups beeper.mute", "CMDDESC ups beeper.mute \"Silence the UPS alarm sound\"\n"},
      {"GET UPSDESC ups", "UPSDESC ups \"Kestrin three-phase UPS\"\n"},
      {"GET NUMLOGINS ups", "NUMLOGINS ups 0\n"},
      {"LIST CMD ups", "BEGIN LIST CMD ups\nCMD ups beeper.mute\nCMD ups load.off\nCMD ups load.on\n"
                       "CMD ups shutdown.stayoff\nEND LIST CMD ups\n"},
      {"LIST RW ups", "BEGIN LIST RW ups\nEND LIST RW ups\n"},
      {"LIST ENUM ups ups.status", "BEGIN LIST ENUM ups ups.status\nEND LIST ENUM ups ups.status\n"},
      {"STARTTLS", "ERR FEATURE-NOT-CONFIGURED\n"},
      // the errors
      {"GET VAR nosuch ups.status", "ERR UNKNOWN-UPS\n"},
      {"LIST VAR nosuch", "ERR UNKNOWN-UPS\n"},
      {"GET VAR ups no.such.var", "ERR VAR-NOT-SUPPORTED\n"},
      {"GET TYPE ups ups.alarm", "ERR VAR-NOT-SUPPORTED\n"},
      {"LIST RANGE ups no.such.var", "ERR VAR-NOT-SUPPORTED\n"},
      {"INSTCMD ups test.battery.start", "ERR CMD-NOT-SUPPORTED\n"},
      {"SET VAR ups ups.status OB", "ERR READONLY\n"},
      {"GET VAR ups", "ERR INVALID-ARGUMENT\n"},
      {"GET VAR ups ups.status extra", "ERR INVALID-ARGUMENT\n"},
      {"GET WHATEVER ups x", "ERR INVALID-ARGUMENT\n"},
      {"LIST", "ERR INVALID-ARGUMENT\n"},
      {"LIST VAR \"two words\"", "ERR INVALID-ARGUMENT\n"},
      {"GET VAR ups \"ups.status\nVAR\"", "ERR INVALID-ARGUMENT\n"},
      {"VER now", "ERR INVALID-ARGUMENT\n"},
      {"GET VAR \"unterminated", "ERR INVALID-ARGUMENT\n"},
      {"FROBNICATE", "ERR UNKNOWN-COMMAND\n"},
      {"", "ERR UNKNOWN-COMMAND\n"},
      {"LOGIN ups", "ERR USERNAME-REQUIRED\n"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(Say(line), reply) << line;
}

TEST_F(NutSessionTest, ListsEveryVariableWithTheDecodedValues) {
  const std::string reply = Say("LIST VAR ups");
  // rfind with position 0 checks that the reply starts with the BEGIN line.
  ASSERT_EQ(reply.rfind("BEGIN LIST VAR ups\n", 0), 0u) << reply;
  ASSERT_TRUE(reply.ends_with("END LIST VAR ups\n")) << reply;
  const char* expected[] = {
      "VAR ups ups.status \"OL\"\n",          "VAR ups input.phases \"3\"\n",
      "VAR ups output.phases \"3\"\n",        "VAR ups input.L1-N.voltage \"230\"\n",
      "VAR ups input.L3-N.voltage \"229\"\n", "VAR ups output.L1-N.voltage \"220\"\n",
      "VAR ups output.L2-N.voltage \"221\"\n", "VAR ups output.L3-N.voltage \"219\"\n",
      "VAR ups output.L1.power.percent \"35\"\n", "VAR ups output.L2.power.percent \"47\"\n",
      "VAR ups input.frequency \"50\"\n",     "VAR ups output.frequency \"50\"\n",
      "VAR ups battery.voltage \"380\"\n",    "VAR ups device.type \"ups\"\n",
      "VAR ups output.voltage.nominal \"220\"\n", "VAR ups battery.voltage.nominal \"360\"\n",
  };
  // Each expected line is looked for anywhere in the list; their order is not checked.
  for (const char* line : expected) EXPECT_NE(reply.find(line), std::string::npos) << line;
  // ups.alarm is left out of the list while the UPS reports no alarm.
  EXPECT_EQ(reply.find("ups.alarm"), std::string::npos);
  // Every listed variable has a description of its own.
  for (const auto& v : NutVariables()) EXPECT_NE(Say("GET DESC ups " + std::string(v.name)).find("unavailable"), 0u);
}

TEST(NutStatus, FollowsTheStatusFlags) {
  struct Case {
    const char* what;
    void (*change)(UpsReadings&);
    const char* status;
  };
  // Each case changes a healthy reading set and expects these status words. Mains failure alone
  // gives OB, a failed battery on top of it gives OB LB ALARM, and an overload on mains gives OL
  // OVER ALARM; bypass and off add their words without ALARM.
  const Case cases[] = {
      {"healthy", [](UpsReadings&) {}, "OL"},
      {"mains failed", [](UpsReadings& r) { r.inputOk = false; }, "OB"},
      {"bypass", [](UpsReadings& r) { r.isBypass = true; }, "OL BYPASS"},
      {"shut down", [](UpsReadings& r) { r.upsOff = r.isBypass = true; }, "OL BYPASS OFF"},
      {"overload", [](UpsReadings& r) { r.loadOk = false; }, "OL OVER ALARM"},
      {"battery low on battery", [](UpsReadings& r) { r.inputOk = r.battOk = false; }, "OB LB ALARM"},
      {"output voltage", [](UpsReadings& r) { r.outOk = false; }, "OL ALARM"},
      {"temperature", [](UpsReadings& r) { r.tempOk = false; }, "OL ALARM"},
  };
  for (const auto& c : cases) {
    UpsReadings r = FakeUps::Healthy();
    c.change(r);
    EXPECT_EQ(NutStatus(r, false), c.status) << c.what;
    // ups.alarm has a value exactly when the status ends in ALARM.
    EXPECT_EQ(NutVariableValue(r, false, "ups.alarm").has_value(), std::string(c.status).ends_with("ALARM")) << c.what;
  }
  UpsReadings hot = FakeUps::Healthy();
  hot.tempOk = false;
  // A temperature fault is described in the ups.alarm text.
  EXPECT_EQ(NutVariableValue(hot, false, "ups.alarm"), "Temperature abnormal!");
  // The second argument of NutStatus adds FSD to an otherwise healthy status.
  EXPECT_EQ(NutStatus(FakeUps::Healthy(), true), "OL FSD");
}

// A single-phase UPS read from another NUT server that knows no battery voltage, capacity or
// rating: what it lacks is left out of the list and refused by GET, never served as a zero.
TEST_F(NutSessionTest, ReadingsTheSourceLacksAreNotServed) {
  // Only the five readings named here are marked present; every other field must be treated as
  // missing, whatever it holds.
  ups.readings.present = ReadingBit(ReadingId::Vi0) | ReadingBit(ReadingId::Vo0) | ReadingBit(ReadingId::Io0) |
                         ReadingBit(ReadingId::Fi0) | ReadingBit(ReadingId::BattCharge);
  // Phase values 41, 0, 0 give ups.load 41; BV is set to zero so that a battery.voltage served as
  // 0 would be caught.
  ups.readings.Io = {41, 0, 0};
  ups.readings.battCharge = 77;
  ups.readings.BV = 0;
  const std::string list = Say("LIST VAR ups");
  struct Case {
    const char* name;
    const char* value;  // nullptr: not supported
  };
  // With this present set, input.phases and output.phases come out as 1, and the per-phase lines
  // for the absent phases are refused.
  const Case cases[] = {
      {"input.L1-N.voltage", "230"}, {"input.L2-N.voltage", nullptr}, {"input.phases", "1"},
      {"output.phases", "1"},        {"ups.load", "41"},             {"output.L3.power.percent", nullptr},
      {"battery.charge", "77"},      {"battery.voltage", nullptr},   {"battery.capacity", nullptr},
      {"ups.power.nominal", nullptr}, {"output.voltage.nominal", nullptr}, {"output.frequency", nullptr},
      {"ups.status", "OL"},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    if (c.value) {
      const std::string line = "VAR ups " + name + " \"" + c.value + "\"\n";
      EXPECT_EQ(Say("GET VAR ups " + name), line);
      EXPECT_NE(list.find(line), std::string::npos) << list;
    } else {
      EXPECT_EQ(Say("GET VAR ups " + name), "ERR VAR-NOT-SUPPORTED\n");
      EXPECT_EQ(Say("GET TYPE ups " + name), "ERR VAR-NOT-SUPPORTED\n");
      // The name is searched with a space on each side, so battery.voltage does not match the
      // battery.voltage.nominal line and an absent name cannot hide inside a longer present one.
      EXPECT_EQ(list.find(" " + name + " "), std::string::npos) << list;
    }
  }
}

// The monitor's own host shutdown shows as FSD, as a primary's FSD command does.
TEST_F(NutSessionTest, TheHostsOwnShutdownIsForcedShutdown) {
  // The forcedShutdown reading adds FSD to the status just as NutStatus's second argument does.
  ups.readings.forcedShutdown = true;
  EXPECT_EQ(Say("GET VAR ups ups.status"), "VAR ups ups.status \"OL FSD\"\n");
}

TEST(NutBatteryCharge, MatchesTheBatteryBar) {
  // The last two: what an upstream NUT server may pass on, beyond any real battery.
  const std::pair<int32_t, int> cases[] = {{0, 0},     {360, 89}, {405, 100},  {500, 100}, {-20, 0},
                                           {2, 0},     {2147483647, 100},      {-2147483647, 0}};
  for (const auto& [bv, percent] : cases) EXPECT_EQ(BatteryChargePercent(bv), percent) << bv;
}

// Figures relayed from an upstream NUT server can be as large as the monitor holds.
TEST(NutVariables, TheLargestFiguresAreServedWithoutOverflow) {
  UpsReadings r;
  // 2147483647 is the int32 maximum; the nominal power served is that times 1000, 2147483647000,
  // which needs more than 32 bits, so a 32-bit product would show here as a wrong figure.
  r.upsKva = 2147483647;
  const auto& vars = NutVariables();
  // The variable is looked up by name in the table and its value function called directly, without
  // a session.
  const auto nominal = std::find_if(vars.begin(), vars.end(), [](const NutVariable& v) { return v.name == "ups.power.nominal"; });
  ASSERT_NE(nominal, vars.end());
  EXPECT_EQ(nominal->value(r), "2147483647000");
}

TEST_F(NutSessionTest, StaleDataIsRefusedButTheUpsStaysListed) {
  ups.readings.commOk = false;
  // With contact lost, readings and commands are refused as stale, while an unknown name is still
  // reported as UNKNOWN-UPS and the UPS list and description are still answered.
  const std::pair<const char*, const char*> cases[] = {
      {"GET VAR ups ups.status", "ERR DATA-STALE\n"},
      {"LIST VAR ups", "ERR DATA-STALE\n"},
      {"LIST CMD ups", "ERR DATA-STALE\n"},
      {"GET TYPE ups ups.status", "ERR DATA-STALE\n"},
      {"INSTCMD ups beeper.mute", "ERR DATA-STALE\n"},
      {"GET VAR other ups.status", "ERR UNKNOWN-UPS\n"},
      {"LIST UPS", "BEGIN LIST UPS\nUPS ups \"Kestrin three-phase UPS\"\nEND LIST UPS\n"},
      {"GET UPSDESC ups", "UPSDESC ups \"Kestrin three-phase UPS\"\n"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(Say(line), reply) << line;
  // The stale INSTCMD sent nothing to the UPS.
  EXPECT_TRUE(ups.requests.empty());
}

TEST_F(NutSessionTest, InstantCommandsNeedAGoodLoginAndPermission) {
  struct Case {
    std::vector<const char*> lines;  // the last one's reply is checked
    const char* reply;
    std::vector<UpsRequest> sent;
  };
  // Each case runs on a new session. A wrong password and an unknown user get the same
  // ACCESS-DENIED; op's rights cover load.on but not load.off; load.off and shutdown.stayoff both
  // become Shutdown; an extra word after the command is refused even for admin; and PASSWORD may
  // come before USERNAME, as only the second PASSWORD is refused.
  const Case cases[] = {
      {{"INSTCMD ups beeper.mute"}, "ERR USERNAME-REQUIRED\n", {}},
      {{"USERNAME op", "INSTCMD ups beeper.mute"}, "ERR PASSWORD-REQUIRED\n", {}},
      {{"USERNAME op", "PASSWORD wrong", "INSTCMD ups beeper.mute"}, "ERR ACCESS-DENIED\n", {}},
      {{"USERNAME nobody", "PASSWORD op-secret", "INSTCMD ups beeper.mute"}, "ERR ACCESS-DENIED\n", {}},
      {{"USERNAME op", "PASSWORD op-secret", "INSTCMD ups load.off"}, "ERR ACCESS-DENIED\n", {}},
      {{"USERNAME op", "PASSWORD op-secret", "INSTCMD ups beeper.mute"}, "OK\n", {UpsRequest::Silence}},
      {{"USERNAME op", "PASSWORD op-secret", "INSTCMD ups load.on"}, "OK\n", {UpsRequest::PowerOn}},
      {{"USERNAME admin", "PASSWORD \"admin secret\"", "INSTCMD ups load.off"}, "OK\n", {UpsRequest::Shutdown}},
      {{"USERNAME admin", "PASSWORD \"admin secret\"", "INSTCMD ups shutdown.stayoff"}, "OK\n", {UpsRequest::Shutdown}},
      {{"USERNAME admin", "PASSWORD \"admin secret\"", "INSTCMD ups beeper.mute now"}, "ERR INVALID-ARGUMENT\n", {}},
      {{"USERNAME admin", "PASSWORD \"admin secret\"", "INSTCMD other beeper.mute"}, "ERR UNKNOWN-UPS\n", {}},
      {{"USERNAME mon", "PASSWORD mon-secret", "INSTCMD ups beeper.mute"}, "ERR ACCESS-DENIED\n", {}},
      {{"USERNAME op", "USERNAME admin"}, "ERR ALREADY-SET-USERNAME\n", {}},
      {{"PASSWORD a", "PASSWORD b"}, "ERR ALREADY-SET-PASSWORD\n", {}},
      {{"USERNAME \"bad name\""}, "ERR INVALID-USERNAME\n", {}},
  };
  for (const auto& c : cases) {
    // Requests are cleared per case, so each case's expected list covers only its own lines.
    ups.requests.clear();
    auto s = Open();
    std::string reply;
    for (const char* line : c.lines) reply = Say(*s, line);
    // A failure names the last line and how many lines came before it.
    EXPECT_EQ(reply, c.reply) << c.lines.back() << " after " << c.lines.size() - 1 << " lines";
    EXPECT_EQ(ups.requests, c.sent) << c.lines.back();
  }
}

TEST_F(NutSessionTest, WithoutAUsersFileNobodyGetsIn) {
  // A session with a null users table: the username and password are accepted without complaint,
  // but INSTCMD and LOGIN are refused and nothing reaches the UPS.
  NutSession s({}, ups, nullptr, shared, "127.0.0.1", true);
  for (const char* line : {"USERNAME admin", "PASSWORD admin"}) EXPECT_EQ(HandleLineNow(s, nullptr, line).text, "OK\n");
  EXPECT_EQ(HandleLineNow(s, nullptr, "INSTCMD ups beeper.mute").text, "ERR ACCESS-DENIED\n");
  EXPECT_EQ(HandleLineNow(s, nullptr, "LOGIN ups").text, "ERR ACCESS-DENIED\n");
  EXPECT_TRUE(ups.requests.empty());
}

TEST_F(NutSessionTest, CredentialCheckIsAskedForOnceAndTheLineIsReplayed) {
  auto s = Open();
  EXPECT_EQ(s->HandleLine("USERNAME op").text, "OK\n");
  EXPECT_EQ(s->HandleLine("PASSWORD op-secret").text, "OK\n");
  // HandleLine does not check the password itself: it flags the INSTCMD as needing a check, sends
  // nothing, and keeps the password for the caller to verify.
  NutReply r = s->HandleLine("INSTCMD ups beeper.mute");
  ASSERT_TRUE(r.needsCredentialCheck);
  EXPECT_TRUE(ups.requests.empty());
  EXPECT_EQ(s->Password(), "op-secret");
  // The caller checks the credentials and hands the verdict back; the stored password is cleared
  // at that point.
  s->SetCredentialVerdict(CheckNutCredentials(&TestUsers(), s->UserName(), s->Password()));
  EXPECT_TRUE(s->Password().isEmpty());
  // The same line is sent again and now goes through; the verdict stays with the session, so the
  // next INSTCMD needs no further check.
  EXPECT_EQ(s->HandleLine("INSTCMD ups beeper.mute").text, "OK\n");
  EXPECT_FALSE(s->HandleLine("INSTCMD ups load.on").needsCredentialCheck);
  EXPECT_EQ(ups.requests, (std::vector{UpsRequest::Silence, UpsRequest::PowerOn}));
}

TEST_F(NutSessionTest, PasswordIsTakenOnlyFromLoopbackOrInsideTls) {
  // A non-loopback session on a server with TLS configured.
  auto remote = Open(false, true);
  EXPECT_EQ(Say(*remote, "USERNAME op"), "OK\n");
  // From a remote address outside TLS the password is refused and not kept: the INSTCMD after it
  // still asks for one.
  EXPECT_EQ(Say(*remote, "PASSWORD op-secret"), "ERR ACCESS-DENIED\n");
  EXPECT_EQ(Say(*remote, "INSTCMD ups beeper.mute"), "ERR PASSWORD-REQUIRED\n");
  // The STARTTLS reply carries startTls so the caller can begin the handshake after sending it;
  // SetEncrypted then tells the session TLS is up.
  const NutReply tls = remote->HandleLine("STARTTLS");
  EXPECT_EQ(tls.text, "OK STARTTLS\n");
  EXPECT_TRUE(tls.startTls);
  remote->SetEncrypted();
  EXPECT_EQ(Say(*remote, "STARTTLS"), "ERR ALREADY-SSL-MODE\n");
  EXPECT_EQ(Say(*remote, "PASSWORD op-secret"), "OK\n");
  EXPECT_EQ(Say(*remote, "INSTCMD ups beeper.mute"), "OK\n");
  EXPECT_EQ(ups.requests, std::vector{UpsRequest::Silence});
}

TEST_F(NutSessionTest, LoginsAreCountedUntilTheConnectionEnds) {
  auto a = Open();
  auto b = Open();
  for (auto* s : {a.get(), b.get()}) {
    EXPECT_EQ(Say(*s, "USERNAME mon"), "OK\n");
    EXPECT_EQ(Say(*s, "PASSWORD mon-secret"), "OK\n");
    EXPECT_EQ(Say(*s, "LOGIN ups"), "OK\n");
  }
  // One session logs in once: a second LOGIN on a is refused.
  EXPECT_EQ(Say(*a, "LOGIN ups"), "ERR ALREADY-LOGGED-IN\n");
  EXPECT_EQ(Say(*a, "GET NUMLOGINS ups"), "NUMLOGINS ups 2\n");
  EXPECT_EQ(Say(*a, "LIST CLIENT ups"), "BEGIN LIST CLIENT ups\nCLIENT ups 127.0.0.1\nEND LIST CLIENT ups\n");
  // LOGOUT answers and sets close for the caller to end the connection; the login count is checked
  // only after the session is destroyed.
  const NutReply bye = a->HandleLine("LOGOUT");
  EXPECT_EQ(bye.text, "OK Goodbye\n");
  EXPECT_TRUE(bye.close);
  a.reset();
  EXPECT_EQ(Say(*b, "GET NUMLOGINS ups"), "NUMLOGINS ups 1\n");
  b.reset();
  // Say opens a fresh session here, since the fixture's own was never opened; with a and b gone,
  // no client is listed.
  EXPECT_EQ(Say("LIST CLIENT ups"), "BEGIN LIST CLIENT ups\nEND LIST CLIENT ups\n");

  auto bad = Open();
  Say(*bad, "USERNAME mon");
  Say(*bad, "PASSWORD nope");
  // A wrong password makes LOGIN fail and adds nothing to the shared count, which stays at 0 with
  // the earlier sessions gone.
  EXPECT_EQ(Say(*bad, "LOGIN ups"), "ERR ACCESS-DENIED\n");
  EXPECT_EQ(shared.numLogins, 0);
}

TEST_F(NutSessionTest, PrimaryMaySetForcedShutdownForEveryone) {
  auto op = Open();
  Say(*op, "USERNAME op");
  Say(*op, "PASSWORD op-secret");
  // op has no upsmon right, so it can neither claim primary nor set FSD.
  EXPECT_EQ(Say(*op, "PRIMARY ups"), "ERR ACCESS-DENIED\n");
  EXPECT_EQ(Say(*op, "FSD ups"), "ERR ACCESS-DENIED\n");

  auto mon = Open();
  Say(*mon, "USERNAME mon");
  Say(*mon, "PASSWORD mon-secret");
  // mon must claim primary before FSD; MASTER is accepted too and answered with MASTER-GRANTED.
  EXPECT_EQ(Say(*mon, "FSD ups"), "ERR ACCESS-DENIED\n");
  EXPECT_EQ(Say(*mon, "MASTER ups"), "OK MASTER-GRANTED\n");
  EXPECT_EQ(Say(*mon, "PRIMARY ups"), "OK PRIMARY-GRANTED\n");
  EXPECT_EQ(Say(*mon, "FSD ups"), "OK FSD-SET\n");
  // FSD set from one session shows in the status another session reads, and sends no request to
  // the UPS.
  EXPECT_EQ(Say(*op, "GET VAR ups ups.status"), "VAR ups ups.status \"OL FSD\"\n");
  EXPECT_TRUE(ups.requests.empty());
}

// Three UPSes behind one server: each answers for itself, by its own name.
class SeveralUpsSessionTest : public ::testing::Test {
 protected:
  SeveralUpsSessionTest() {
    // The three UPSes differ: left and right have distinct input voltages, right is on battery,
    // and lost has no contact.
    left.readings.Vi = {231, 232, 233};
    right.readings.Vi = {201, 202, 203};
    right.readings.inputOk = false;
    lost.readings.commOk = false;
    // config.ups gives each UPS its name and description, in listing order.
    config.ups = {{"left", "Rack A"}, {"right", "Rack B"}, {"lost", "Rack C"}};
  }
  std::unique_ptr<NutSession> Open() {
    // The UpsAccess pointers follow the order of config.ups, which the replies below expect to
    // pair left with Rack A, right with Rack B and lost with Rack C.
    return std::make_unique<NutSession>(config, std::vector<UpsAccess*>{&left, &right, &lost}, &TestUsers(), shared,
                                        "127.0.0.1", true, [this](const std::string& l) { log.push_back(l); });
  }
  std::string Say(NutSession& s, std::string_view line) { return HandleLineNow(s, &TestUsers(), line).text; }
  // Sends USERNAME and PASSWORD without checking the replies; the password goes in as written, so
  // one with a space must be passed quoted.
  std::unique_ptr<NutSession> LoggedIn(const char* user, const char* password) {
    auto s = Open();
    Say(*s, std::string("USERNAME ") + user);
    Say(*s, std::string("PASSWORD ") + password);
    return s;
  }

  FakeUps left, right, lost;
  NutSessionConfig config;
  NutSharedState shared;
  std::vector<std::string> log;
};

TEST_F(SeveralUpsSessionTest, EachUpsAnswersByItsOwnName) {
  auto s = Open();
  // A UPS out of contact still gives its description and its variable and command descriptions,
  // which do not read its data.
  const std::pair<const char*, const char*> cases[] = {
      {"LIST UPS", "BEGIN LIST UPS\nUPS left \"Rack A\"\nUPS right \"Rack B\"\nUPS lost \"Rack C\"\nEND LIST UPS\n"},
      {"GET VAR left input.L1-N.voltage", "VAR left input.L1-N.voltage \"231\"\n"},
      {"GET VAR right input.L1-N.voltage", "VAR right input.L1-N.voltage \"201\"\n"},
      {"GET VAR left ups.status", "VAR left ups.status \"OL\"\n"},
      {"GET VAR right ups.status", "VAR right ups.status \"OB\"\n"},
      {"GET TYPE right input.frequency", "TYPE right input.frequency NUMBER\n"},
      {"GET UPSDESC right", "UPSDESC right \"Rack B\"\n"},
      {"GET DESC lost ups.load", "DESC lost ups.load \"Load on the UPS (percent, highest phase)\"\n"},
      {"GET CMDDESC lost beeper.mute", "CMDDESC lost beeper.mute \"Silence the UPS alarm sound\"\n"},
      {"LIST RW right", "BEGIN LIST RW right\nEND LIST RW right\n"},
      {"SET VAR right ups.status OL", "ERR READONLY\n"},
      // One out of contact is stale alone; the others keep answering.
      {"GET VAR lost ups.status", "ERR DATA-STALE\n"},
      {"LIST VAR lost", "ERR DATA-STALE\n"},
      {"GET UPSDESC lost", "UPSDESC lost \"Rack C\"\n"},
      // Names are the server's own, matched whole and as written.
      {"GET VAR ups ups.status", "ERR UNKNOWN-UPS\n"},
      {"GET VAR LEFT ups.status", "ERR UNKNOWN-UPS\n"},
      {"LIST CMD lef", "ERR UNKNOWN-UPS\n"},
      {"GET NUMLOGINS nosuch", "ERR UNKNOWN-UPS\n"},
      {"GET UPSDESC nosuch", "ERR UNKNOWN-UPS\n"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(Say(*s, line), reply) << line;
  const std::string list = Say(*s, "LIST VAR right");
  EXPECT_TRUE(list.starts_with("BEGIN LIST VAR right\n")) << list;
  // right's own third-phase input voltage 203 is listed, while left's lines and left's 233 are
  // not.
  EXPECT_NE(list.find("VAR right input.L3-N.voltage \"203\"\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("VAR left"), std::string::npos) << list;
  EXPECT_EQ(list.find("\"233\""), std::string::npos) << list;
}

TEST_F(SeveralUpsSessionTest, CommandsLoginsAndForcedShutdownBelongToOneUps) {
  auto admin = LoggedIn("admin", "\"admin secret\"");
  // admin's command lands only on right's fake; the unknown name and the stale UPS are refused
  // before anything is sent.
  EXPECT_EQ(Say(*admin, "INSTCMD right beeper.mute"), "OK\n");
  EXPECT_EQ(Say(*admin, "INSTCMD nosuch beeper.mute"), "ERR UNKNOWN-UPS\n");
  EXPECT_EQ(Say(*admin, "INSTCMD lost beeper.mute"), "ERR DATA-STALE\n");
  EXPECT_EQ(right.requests, std::vector{UpsRequest::Silence});
  EXPECT_TRUE(left.requests.empty());
  EXPECT_TRUE(lost.requests.empty());

  auto a = LoggedIn("mon", "mon-secret");
  auto b = LoggedIn("mon", "mon-secret");
  EXPECT_EQ(Say(*a, "LOGIN left"), "OK\n");
  EXPECT_EQ(Say(*b, "LOGIN lost"), "OK\n");  // a stale UPS still takes its secondaries
  // A session holds one login across all UPSes: b, already logged in to lost, is refused for left.
  EXPECT_EQ(Say(*b, "LOGIN left"), "ERR ALREADY-LOGGED-IN\n");
  EXPECT_EQ(Say(*a, "GET NUMLOGINS left"), "NUMLOGINS left 1\n");
  EXPECT_EQ(Say(*a, "GET NUMLOGINS right"), "NUMLOGINS right 0\n");
  EXPECT_EQ(Say(*a, "LIST CLIENT right"), "BEGIN LIST CLIENT right\nEND LIST CLIENT right\n");
  EXPECT_EQ(Say(*a, "LIST CLIENT lost"), "BEGIN LIST CLIENT lost\nCLIENT lost 127.0.0.1\nEND LIST CLIENT lost\n");
  // shared.numLogins counts logins over every UPS, while NUMLOGINS reports one UPS's share.
  EXPECT_EQ(shared.numLogins, 2);

  // A primary of one UPS sets FSD for that one; being primary of another gives no say over it.
  EXPECT_EQ(Say(*a, "PRIMARY left"), "OK PRIMARY-GRANTED\n");
  // Being primary for left gives no right to FSD on right.
  EXPECT_EQ(Say(*a, "FSD right"), "ERR ACCESS-DENIED\n");
  EXPECT_EQ(Say(*a, "FSD left"), "OK FSD-SET\n");
  EXPECT_EQ(Say(*admin, "GET VAR left ups.status"), "VAR left ups.status \"OL FSD\"\n");
  EXPECT_EQ(Say(*admin, "GET VAR right ups.status"), "VAR right ups.status \"OB\"\n");
  EXPECT_TRUE(left.requests.empty());
  // Setting FSD is logged with the UPS, the user and the peer address.
  EXPECT_NE(std::find(log.begin(), log.end(), "forced shutdown on UPS left set by user mon from 127.0.0.1"), log.end());

  a.reset();
  b.reset();
  // Destroying both sessions brings the total and the per-UPS count back to zero and empties
  // lost's client list.
  EXPECT_EQ(shared.numLogins, 0);
  EXPECT_EQ(Say(*admin, "GET NUMLOGINS left"), "NUMLOGINS left 0\n");
  EXPECT_EQ(Say(*admin, "LIST CLIENT lost"), "BEGIN LIST CLIENT lost\nEND LIST CLIENT lost\n");
}

TEST_F(NutSessionTest, PasswordsNeverReachTheLog) {
  // The remote session's password is refused in the clear, the local one is used for INSTCMD and
  // LOGIN, and neither password may appear in any captured log line.
  auto remote = Open(false);
  Say(*remote, "USERNAME op");
  Say(*remote, "PASSWORD remote-pw-1");
  auto local = Open();
  Say(*local, "USERNAME op");
  Say(*local, "PASSWORD local-pw-2");
  Say(*local, "INSTCMD ups beeper.mute");
  Say(*local, "LOGIN ups");
  // The log must hold something, or the check below would pass without checking anything.
  ASSERT_FALSE(log.empty());
  for (const auto& line : log) {
    EXPECT_EQ(line.find("remote-pw-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("local-pw-2"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kestrin::nut
