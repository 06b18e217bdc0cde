// A password from another machine in the clear is refused. The "other machine" is a network
// namespace this test makes; the test process moves into a fresh namespace of its own first,
// so no address is ever added to the host's network.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <unistd.h>

#include "fake_ups.h"
#include "nut_server.h"
#include "nut_test_support.h"

namespace kestrin::nut {
namespace {

using testing::FakeUps;
using testing::RunClient;

// The two addresses sit on the two ends of one veth pair in a shared /24: the server's end is in
// the test's own namespace, the peer's in the named one.
constexpr const char* kServerAddress = "10.231.7.1";
constexpr const char* kPeerAddress = "10.231.7.2";

class PeerNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: making network namespaces needs root (CI runs as root)";
    if (!QFile::exists("/usr/bin/upscmd")) GTEST_SKIP() << "SKIPPED: Debian's nut-client is not installed";
    if (unshare(CLONE_NEWNET) != 0)
      GTEST_SKIP() << "SKIPPED: cannot make a network namespace here: " << std::strerror(errno);
    // The process id in the name keeps concurrent runs apart.
    name_ = QStringLiteral("kestrin-nut-%1").arg(getpid());
    const QStringList dev = {"kn0", "kn1"};
    // A fresh namespace starts with lo down. These steps make the pair, move one end into the peer
    // namespace, and give each end its address and bring it up.
    const QList<QStringList> steps = {
        {"link", "set", "lo", "up"},
        {"netns", "add", name_},
        {"link", "add", dev[0], "type", "veth", "peer", "name", dev[1]},
        {"link", "set", dev[1], "netns", name_},
        {"addr", "add", QString(kServerAddress) + "/24", "dev", dev[0]},
        {"link", "set", dev[0], "up"},
        {"-n", name_, "addr", "add", QString(kPeerAddress) + "/24", "dev", dev[1]},
        {"-n", name_, "link", "set", dev[1], "up"},
        {"-n", name_, "link", "set", "lo", "up"},
    };
    for (const QStringList& step : steps) {
      const auto r = RunClient("ip", step);
      // Any failing step skips the test with the ip output instead of failing it.
      if (r.exitCode != 0) GTEST_SKIP() << "SKIPPED: ip " << step.join(' ').toStdString() << ": " << r.out.toStdString();
      made_ = true;
    }
  }
  void TearDown() override {
    // Deleting the peer namespace removes its veth end and, with it, the paired end.
    if (made_) RunClient("ip", {"netns", "del", name_});
  }
  // Runs the program inside the peer namespace, so its connections come from kPeerAddress.
  testing::ProcessResult FromPeer(const QString& program, const QStringList& args) {
    return RunClient("ip", QStringList{"netns", "exec", name_, program} + args);
  }

  QString name_;
  bool made_ = false;
};

TEST_F(PeerNamespace, PasswordInTheClearFromAnotherAddressIsRefused) {
  QTemporaryDir dir;
  const QString users = dir.filePath("users");
  QFile f(users);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write((FormatNutUserLine("op", HashNutPassword("op-pass", 1000), {"all"}) + "\n").toUtf8());
  f.close();

  FakeUps ups;
  QStringList log;
  // The server listens only on kServerAddress, the far end from the peer.
  NutServer server(ups, {.address = QHostAddress(QString(kServerAddress)), .port = 0, .usersFile = users},
                   [&log](const QString& l) { log.append(l); });
  QString error;
  ASSERT_TRUE(server.Start(&error)) << error.toStdString();
  const QString remote = QStringLiteral("ups@%1:%2").arg(kServerAddress).arg(server.Port());

  // Reading is open to the other machine...
  const auto read = FromPeer("upsc", {remote, "ups.status"});
  // The last line of upsc output is the status itself.
  EXPECT_EQ(read.out.trimmed().split('\n').last(), "OL") << read.out.toStdString();
  // ...acting with a password sent in the clear is not, and nothing reaches the UPS.
  const auto refused = FromPeer("upscmd", {"-u", "op", "-p", "op-pass", remote, "beeper.mute"});
  EXPECT_NE(refused.exitCode, 0) << refused.out.toStdString();
  // Either refusal code is accepted as the client's failure.
  EXPECT_TRUE(refused.out.contains("ERR ACCESS-DENIED") || refused.out.contains("ERR PASSWORD-REQUIRED"))
      << refused.out.toStdString();
  EXPECT_TRUE(ups.requests.empty());
  // Exactly one refusal is logged, naming the peer's address, and no log line may contain the
  // password.
  EXPECT_EQ(log.filter("refused a password sent in the clear from " + QString(kPeerAddress)).size(), 1)
      << log.join('\n').toStdString();
  for (const QString& line : log) EXPECT_FALSE(line.contains("op-pass")) << line.toStdString();
}

}  // namespace
}  // namespace kestrin::nut
