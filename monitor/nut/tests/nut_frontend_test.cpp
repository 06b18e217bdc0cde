// The kestrin program itself with the server flags: what a new user types.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nut_attach.h"
#include "nut_test_support.h"
#include "nut_users.h"

namespace kestrin::nut {
namespace {

using testing::RunClient;
using testing::WaitUntil;

// Built from KESTRIN_BUILD_DIR; if it is unset the path is /monitor/kestrin, and the fixture fails
// unless a program sits there.
QString Kestrin() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// Binds port 0 so the system picks a port; the probe closes on return, leaving that port for the
// program.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class KestrinProgram : public ::testing::Test {
 protected:
  // A missing program fails each test rather than skipping it.
  void SetUp() override {
    if (!QFile::exists(Kestrin())) GTEST_FAIL() << "no program at " << Kestrin().toStdString();
  }
};

TEST_F(KestrinProgram, ServesTheSimulatedUpsToUpsc) {
  if (!QFile::exists("/usr/bin/upsc")) GTEST_SKIP() << "Debian's nut-client is not installed";
  const quint16 port = FreePort();
  QProcess kestrin;
  kestrin.start(Kestrin(), {"--headless", "--simulate", "--poll-ms", "200", "--refresh-ms", "200", "--nut-listen",
                            QStringLiteral("127.0.0.1:%1").arg(port), "--ups-name", "demo"});
  QByteArray err;
  // Stderr is gathered across polls, since each read drains it, until the serving line shows or
  // the program exits; the next check tells those two apart.
  ASSERT_TRUE(WaitUntil([&] {
    err += kestrin.readAllStandardError();
    return err.contains("serving UPS demo on 127.0.0.1:" + QByteArray::number(port)) ||
           kestrin.state() == QProcess::NotRunning;
  })) << err.toStdString();
  ASSERT_EQ(kestrin.state(), QProcess::Running) << err.toStdString();
  const QString ups = QStringLiteral("demo@127.0.0.1:%1").arg(port);
  // Polled for up to 10 s, since the first answers need not yet end in OL.
  EXPECT_TRUE(WaitUntil([&] { return RunClient("upsc", {ups, "ups.status"}).out.trimmed().endsWith("OL"); }, 10000));
  const auto all = RunClient("upsc", {ups});
  EXPECT_TRUE(all.out.contains("input.L1-N.voltage: 220")) << all.out.toStdString();
  EXPECT_TRUE(all.out.contains("driver.name: kestrin")) << all.out.toStdString();
  // The program is asked to stop and given 5 s to finish.
  kestrin.terminate();
  EXPECT_TRUE(kestrin.waitForFinished(5000));
}

TEST_F(KestrinProgram, RefusesBadServerFlagsWithAReason) {
  QTemporaryDir dir;
  const QString loose = dir.filePath("users");
  QFile f(loose);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write((FormatNutUserLine("op", HashNutPassword("pw", 1000), {"all"}) + "\n").toUtf8());
  f.close();
  // ReadOther makes the file readable beyond its owner, which the second case expects to be
  // refused.
  ASSERT_TRUE(QFile::setPermissions(loose, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{"--nut-listen", "nowhere"}, "--nut-listen takes [ADDR:]PORT"},
      {{"--nut-listen", "127.0.0.1:0", "--nut-users", loose}, "readable by its owner only"},
      {{"--nut-users", loose}, "need --nut-listen"},
  };
  // Each case must exit nonzero with its reason in the output. The third case also passes the
  // loose file but is refused for lacking --nut-listen.
  for (const auto& c : cases) {
    const auto r = RunClient(Kestrin(), QStringList{"--headless", "--simulate"} + c.args);
    EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.out.contains(c.says)) << r.out.toStdString();
  }
}

TEST_F(KestrinProgram, HashPasswordAddsAnEntryTheServerAccepts) {
  QTemporaryDir dir;
  const QString users = dir.filePath("users");
  QProcess hash;
  hash.start(Kestrin(), {"--hash-password", "--nut-users", users});
  // The input lines are the user name, the command list, then the password twice; closing the
  // write channel gives the program end of input.
  hash.write("op\nbeeper.mute,load.on\nsecret pw\nsecret pw\n");
  hash.closeWriteChannel();
  ASSERT_TRUE(hash.waitForFinished(20000));
  EXPECT_EQ(hash.exitCode(), 0) << hash.readAllStandardError().toStdString();
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther | QFileDevice::ExeOther;
  // No group or other permission bit may be set on the new file.
  EXPECT_FALSE(QFile::permissions(users) & others);
  QString error;
  const auto loaded = NutUsers::Load(users, &error);
  ASSERT_TRUE(loaded) << error.toStdString();
  ASSERT_NE(loaded->Find("op"), nullptr);
  EXPECT_TRUE(VerifyNutPassword("secret pw", loaded->Find("op")->passwordHash));
  EXPECT_TRUE(loaded->Find("op")->MayRun("load.on"));
  QFile f(users);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The password must be stored only as a hash.
  EXPECT_FALSE(f.readAll().contains("secret pw"));
}

// Run as root for a service that runs as its own user, --hash-password gives that user the file
// (still 0600); the service's user is "nobody" here, as the test machine has no "kestrin".
TEST(HashPassword, AsRootGivesTheFileToTheServicesUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  QTemporaryDir dir;
  const std::string users = dir.filePath("users").toStdString();
  const struct {
    const char* serviceUser;
    uid_t owner;
    const char* says;
  } cases[] = {
      {"nobody", nobody->pw_uid, "now belongs to user nobody, which the service runs as"},
      {"no-such-user-here", 0, "there is no user no-such-user-here here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serviceUser);
    // Removing the file makes each case create it afresh.
    std::remove(users.c_str());
    char input[] = "op\n-\nsecret pw\nsecret pw\n";
    // sizeof input - 1 leaves out the terminating NUL.
    std::FILE* in = ::fmemopen(input, sizeof input - 1, "r");
    char* said = nullptr;
    size_t saidSize = 0;
    // Error output collects in memory; said and saidSize are valid only after fclose, and the test
    // then frees said.
    std::FILE* err = ::open_memstream(&said, &saidSize);
    EXPECT_EQ(RunHashPassword(users, in, stdout, err, c.serviceUser), 0);
    std::fclose(in);
    std::fclose(err);
    const std::string text(said, saidSize);
    std::free(said);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    // A known service user receives the file, while an unknown one leaves it with root, uid 0.
    // Either way the file stays 0600 and the run succeeds.
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A users file the service cannot read stops it at start with the file, the reason and the fix.
// The monitor runs as "nobody", as the service runs as its own user.
TEST_F(KestrinProgram, AUsersFileItCannotReadIsNamedWithTheFix) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the monitor as another user needs root";
  if (!QFile::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv (util-linux)";
  QTemporaryDir dir;
  // Others may enter the directory, so what stops the monitor is the file itself. Root made it for
  // a service user that does not exist, so it stays root's.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
  const QString users = dir.filePath("nut-users");
  char input[] = "op\nall\nsecret pw\nsecret pw\n";
  std::FILE* in = ::fmemopen(input, sizeof input - 1, "r");
  std::FILE* quiet = std::tmpfile();
  ASSERT_EQ(RunHashPassword(users.toStdString(), in, quiet, quiet, "no-such-user-here"), 0);
  std::fclose(in);
  std::fclose(quiet);
  // setpriv runs the program as nobody with no extra groups, as a service under its own user would
  // run.
  const auto r = RunClient("/usr/bin/setpriv",
                           {"--reuid=nobody", "--regid=nogroup", "--clear-groups", Kestrin(), "--headless", "--simulate",
                            "--nut-listen", QStringLiteral("127.0.0.1:%1").arg(FreePort()), "--nut-users", users,
                            "--no-event-log", "--no-history"});
  EXPECT_NE(r.exitCode, 0);
  // The output must name the file, the mismatch between owner and user, and the chown command to
  // run.
  EXPECT_TRUE(r.out.contains(users + ": cannot read the users file")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("it belongs to root, and the monitor runs as nobody")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("chown nobody: " + users)) << r.out.toStdString();
}

}  // namespace
}  // namespace kestrin::nut
