// Crowds on real sockets: who keeps a place at the limit, a hostile flood beside the real
// upsc and a logged-in session, and a couple of thousand polling clients.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_ups.h"
#include "nut_server.h"
#include "nut_test_support.h"

namespace kestrin::nut {
namespace {

using testing::FakeUps;
using testing::MonitorRig;
using testing::WaitUntil;

// A raw client socket; the test's own loop keeps turning while it waits, since the monitor
// lives on it.
class Raw {
 public:
  // If connect fails, the socket is closed and fd_ stays -1. Send then does nothing, Ask returns
  // "" after its wait, and Closed stays false, since only a read sets closed_.
  explicit Raw(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Drop();
  }
  ~Raw() { Drop(); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // MSG_NOSIGNAL makes writing to a closed connection an error rather than a SIGPIPE that ends the
  // test; short sends are not retried.
  void Send(const std::string& text) {
    if (fd_ >= 0) ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // Returns the first whole line within 5000 ms, without its newline, or "" if the server closes
  // first or stays silent.
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    std::string reply;
    WaitUntil([&] { return ReadLine(&reply) || closed_; }, 5000);
    return reply;
  }
  // True once the server has closed the connection (what it sent before is read away).
  bool Closed(int timeoutMs = 0) {
    WaitUntil([&] {
      std::string ignored;
      while (ReadLine(&ignored)) {
      }
      return closed_;
    }, timeoutMs);
    return closed_;
  }

 private:
  // Returns a line already buffered. Otherwise it reads up to 4096 bytes without blocking and
  // looks again, so several lines from one read come out one per call, and a partial line waits in
  // in_.
  bool ReadLine(std::string* line) {
    char buffer[4096];
    for (;;) {
      const auto end = in_.find('\n');
      if (end != std::string::npos) {
        *line = in_.substr(0, end);
        in_.erase(0, end + 1);
        return true;
      }
      if (fd_ < 0) return false;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        in_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // A zero-byte read, or any error other than EAGAIN/EWOULDBLOCK, marks the close; when there
      // is no data yet it just returns false for WaitUntil to retry.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
      return false;
    }
  }
  void Drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string in_;
};

// A condition that is never true makes WaitUntil wait the full ms, and the server on this thread
// keeps working during it, which a plain sleep would stop.
void Pause(int ms) { WaitUntil([] { return false; }, ms); }

enum class Kind { Idle, LoggedIn };

TEST(NutCrowd, AtTheLimitANewcomerTakesTheLongestIdlePlaceThatIsNotLoggedIn) {
  // The clients fill the three places in the order listed, then a fourth dials. In the second case
  // index 0 is the idlest but is logged in, so index 1 is pushed out.
  const struct {
    const char* name;
    std::vector<Kind> present;  // in the order they last spoke
    bool newcomerSpeaks;
    int pushedOut;  // index into present, or -1
    int leaves = -1;  // index into present of one that hangs up while the newcomer waits
  } cases[] = {
      {"idle clients: the longest idle goes", {Kind::Idle, Kind::Idle, Kind::Idle}, true, 0},
      {"a logged-in session stays even when idlest", {Kind::LoggedIn, Kind::Idle, Kind::Idle}, true, 1},
      {"all logged in: the newcomer is turned away", {Kind::LoggedIn, Kind::LoggedIn, Kind::LoggedIn}, true, -1},
      {"a newcomer that never speaks takes no place", {Kind::Idle, Kind::Idle, Kind::Idle}, false, -1},
      {"a place freed meanwhile is the silent newcomer's", {Kind::Idle, Kind::Idle, Kind::Idle}, false, -1, 1},
  };
  QTemporaryDir dir;
  const QString users = testing::WriteOpUsers(dir, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUps ups;
    QStringList log;
    NutServer server(ups, {.port = 0, .usersFile = users, .maxClients = 3, .newcomerTimeout = std::chrono::milliseconds(800)},
                     [&log](const QString& l) { log.append(l); });
    QString error;
    ASSERT_TRUE(server.Start(&error)) << error.toStdString();
    std::vector<std::unique_ptr<Raw>> present;
    for (Kind kind : c.present) {
      present.push_back(std::make_unique<Raw>(server.Port()));
      Raw& r = *present.back();
      if (kind == Kind::LoggedIn) {
        ASSERT_EQ(r.Ask("USERNAME op"), "OK");
        ASSERT_EQ(r.Ask("PASSWORD op-pass"), "OK");
        ASSERT_EQ(r.Ask("LOGIN ups"), "OK");
      } else {
        ASSERT_EQ(r.Ask("NETVER"), "1.3");
      }
      Pause(30);  // so that "longest idle" is a clear order
    }
    Raw newcomer(server.Port());
    if (c.leaves >= 0) present[static_cast<std::size_t>(c.leaves)].reset();
    // The newcomer is refused only when there is neither a victim nor a leaver, which means the
    // all-logged-in and silent cases; in the last case (leaves 1) the newcomer is kept.
    const bool turnedAway = c.pushedOut < 0 && c.leaves < 0;
    if (c.newcomerSpeaks) {
      const std::string reply = newcomer.Ask("GET VAR ups ups.status");
      EXPECT_EQ(reply, c.pushedOut >= 0 ? "VAR ups ups.status \"OL\"" : "") << reply;
    }
    // 3000 ms gives a refused newcomer time to be closed. A kept newcomer is watched for 1500 ms,
    // past the 800 ms newcomer timeout, and must still answer.
    EXPECT_EQ(newcomer.Closed(turnedAway ? 3000 : 1500), turnedAway);
    if (!turnedAway) {
      EXPECT_EQ(newcomer.Ask("NETVER"), "1.3");
    }
    // The leaver's reset slot is skipped. Only the expected victim may be closed; the others are
    // checked at once and must still answer.
    for (std::size_t i = 0; i < present.size(); ++i) {
      if (!present[i]) continue;
      EXPECT_EQ(present[i]->Closed(static_cast<int>(i) == c.pushedOut ? 3000 : 0), static_cast<int>(i) == c.pushedOut) << i;
      if (static_cast<int>(i) != c.pushedOut) {
        EXPECT_EQ(present[i]->Ask("NETVER"), "1.3") << i;
      }
    }
    if (turnedAway) {
      WaitUntil([&] { return !log.filter("refusing connections").isEmpty(); }, 2000);
      // Exactly one refusal line is expected for this case's server.
      EXPECT_EQ(log.filter("refusing connections").size(), 1) << log.join('\n').toStdString();
    }
  }
}

// Each case dials afresh, so the earlier successful login for op is the only link between cases;
// wrong pairs must still be refused after it.
TEST(NutCrowd, ARememberedLoginStillChecksUserAndPassword) {
  QTemporaryDir dir;
  const QString users = dir.filePath("users");
  QFile f(users);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  for (const char* who : {"op", "nas"})
    f.write((FormatNutUserLine(who, HashNutPassword(QByteArray(who) + "-pass", 1000), {}) + "\n").toUtf8());
  f.close();
  FakeUps ups;
  NutServer server(ups, {.port = 0, .usersFile = users});
  QString error;
  ASSERT_TRUE(server.Start(&error)) << error.toStdString();
  const struct {
    const char* user;
    const char* password;
    const char* login;
  } cases[] = {
      {"op", "op-pass", "OK"},   {"op", "op-pass", "OK"},  // the second from memory
      {"op", "op-pas", "ERR ACCESS-DENIED"},  {"op", "op-passs", "ERR ACCESS-DENIED"},
      {"nas", "op-pass", "ERR ACCESS-DENIED"}, {"nas", "nas-pass", "OK"},
      {"nasn", "as-pass", "ERR ACCESS-DENIED"},  // the same bytes run together as the one before
      {"op", "nas-pass", "ERR ACCESS-DENIED"},
  };
  for (const auto& c : cases) {
    Raw client(server.Port());
    ASSERT_EQ(client.Ask(std::string("USERNAME ") + c.user), "OK");
    ASSERT_EQ(client.Ask(std::string("PASSWORD ") + c.password), "OK");
    EXPECT_EQ(client.Ask("LOGIN ups"), c.login) << c.user << " / " << c.password;
  }
}

// The server shares this process, so lowering the soft descriptor limit to the current count plus
// 8 (30 open gives 38) caps what it can accept.
TEST(NutCrowd, RunningOutOfOpenFilesTurnsNewcomersAwayUntilSomeLeave) {
  FakeUps ups;
  QStringList log;
  NutServer server(ups, {.port = 0, .maxClients = 1000}, [&log](const QString& l) { log.append(l); });
  QString error;
  ASSERT_TRUE(server.Start(&error)) << error.toStdString();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int open = 0;
  for (const auto& entry : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) open += entry.isEmpty() ? 0 : 1;
  // Room for a handful more descriptors in this process, which the server shares.
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(open + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto swarm = testing::RunClient(NUT_SWARM, {"idle", QString::number(server.Port()), "40", "2"}, 30000);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::map<QString, QString> figures;
  // The swarm prints space-separated key=value pairs; a missing key reads as empty, and toInt
  // gives 0 for it.
  for (const QString& pair : swarm.out.trimmed().split(' ')) figures[pair.section('=', 0, 0)] = pair.section('=', 1);
  // Fewer than 40 held shows the limit turned some clients away; more than 0 shows the server
  // still took some.
  EXPECT_LT(figures["held"].toInt(), 40) << swarm.out.toStdString();
  EXPECT_GT(figures["held"].toInt(), 0) << swarm.out.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !log.filter("out of open files").isEmpty(); }, 2000)) << log.join('\n').toStdString();
  // Once they are gone the server takes clients again.
  ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }, 5000));
  Raw later(server.Port());
  EXPECT_EQ(later.Ask("GET VAR ups ups.status"), "VAR ups ups.status \"OL\"");
}

TEST(NutCrowd, MaxClientsFlagIsChecked) {
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  const struct {
    NutFlagValues flags;
    const char* message;
  } cases[] = {
      {{.maxClients = "10"}, "need --nut-listen"},
      {{.listen = "127.0.0.1:0", .maxClients = "0"}, "--nut-max-clients takes a number of clients from 1"},
      {{.listen = "127.0.0.1:0", .maxClients = "many"}, "got \"many\""},
      {{.listen = "127.0.0.1:0", .maxClients = "-3"}, "--nut-max-clients takes"},
  };
  // "10" is a valid count, so the first case fails only because --nut-listen is missing.
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(AttachNutServer(rig.Board(), c.flags, &error), nullptr) << c.message;
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
}

// With anonymousTimeout at 1500 ms, the 8 rounds of 300 ms below (2400 ms and more) outlast it.
TEST(NutCrowd, SilenceClosesOnlyThoseNotLoggedIn) {
  QTemporaryDir dir;
  FakeUps ups;
  NutServer server(ups, {.port = 0, .usersFile = testing::WriteOpUsers(dir, {}),
                         .anonymousTimeout = std::chrono::milliseconds(1500)});
  QString error;
  ASSERT_TRUE(server.Start(&error)) << error.toStdString();
  Raw slowLine(server.Port()), silent(server.Port()), talker(server.Port()), loggedIn(server.Port());
  ASSERT_EQ(loggedIn.Ask("USERNAME op"), "OK");
  ASSERT_EQ(loggedIn.Ask("PASSWORD op-pass"), "OK");
  ASSERT_EQ(loggedIn.Ask("LOGIN ups"), "OK");
  // A byte at a time keeps the line open but never finishes it.
  const std::string dribble = "GET VAR ups ups.status";
  // Only "GET VAR " goes out, one byte per round and never a newline, so slowLine is closed only
  // if bytes without a finished line do not count as activity.
  for (std::size_t i = 0; i < 8; ++i) {
    slowLine.Send(dribble.substr(i, 1));
    EXPECT_EQ(talker.Ask("NETVER"), "1.3") << i;
    Pause(300);
  }
  // The two anonymous connections get 1000 ms more to be closed; the talker and the session must
  // still be open when checked at once.
  EXPECT_TRUE(slowLine.Closed(1000));
  EXPECT_TRUE(silent.Closed(1000));
  EXPECT_FALSE(talker.Closed());
  EXPECT_FALSE(loggedIn.Closed());
  EXPECT_EQ(loggedIn.Ask("LOGIN ups"), "ERR ALREADY-LOGGED-IN");
}

// Hostile neighbours on the same machine, each in a loop until `stop`.
class Flood {
 public:
  // Four threads dial the port, each in its own pattern, until stop_ is set.
  Flood(quint16 port, std::atomic<bool>& stop) : port_(port), stop_(stop) {
    threads_.emplace_back([this] { HoldIdle(200); });
    threads_.emplace_back([this] { RandomBytes(); });
    threads_.emplace_back([this] { EndlessLine(); });
    threads_.emplace_back([this] { ByteASecond(); });
  }
  // The joins wait until every flood socket is closed; the shared stop flag must outlive this
  // object.
  ~Flood() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  std::atomic<int> reopened{0};

 private:
  int Dial() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Discards up to 512 bytes without blocking; returns true only on an orderly close or a hard
  // error.
  static bool Gone(int fd) {
    char b[512];
    const ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Napping in 10 ms steps lets stop_ end a nap early, so each join waits at most about 10 ms per
  // thread.
  void Nap(int ms) const {
    for (int i = 0; i < ms / 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Holds count silent connections. Every 250 ms, each slot that was never connected or was closed
  // by the server is redialled, and each closed one adds to reopened.
  void HoldIdle(int count) {
    std::vector<int> held(static_cast<std::size_t>(count), -1);
    while (!stop_) {
      for (int& fd : held) {
        if (fd >= 0 && !Gone(fd)) continue;
        if (fd >= 0) {
          ::close(fd);
          ++reopened;
        }
        fd = Dial();
      }
      Nap(250);
    }
    for (int fd : held)
      if (fd >= 0) ::close(fd);
  }
  // Seed 17 repeats the same junk each run. About one byte in seven is a newline, so the 4096
  // bytes split into short lines of arbitrary bytes.
  void RandomBytes() {
    std::mt19937 random(17);
    std::string junk(4096, '\0');
    while (!stop_) {
      const int fd = Dial();
      for (char& ch : junk) ch = static_cast<char>(random() % 7 == 0 ? '\n' : random());
      if (fd >= 0) {
        ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        Nap(50);
        ::close(fd);
      }
    }
  }
  // Sends 4096 'A's with no newline every 10 ms until a send fails, either because the connection
  // closed or its buffer is full; then it redials after 20 ms.
  void EndlessLine() {
    const std::string a(4096, 'A');
    while (!stop_) {
      const int fd = Dial();
      while (fd >= 0 && !stop_ && ::send(fd, a.data(), a.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) Nap(10);
      if (fd >= 0) ::close(fd);
      Nap(20);
    }
  }
  // Sends one byte a second of a 23-byte line, so a whole line would take about 23 s, longer than
  // the test's 12 s of polling.
  void ByteASecond() {
    const std::string line = "GET VAR ups ups.status\n";
    while (!stop_) {
      const int fd = Dial();
      for (std::size_t i = 0; fd >= 0 && !stop_ && !Gone(fd); i = (i + 1) % line.size()) {
        ::send(fd, &line[i], 1, MSG_NOSIGNAL);
        Nap(1000);
      }
      if (fd >= 0) ::close(fd);
    }
  }

  quint16 port_;
  std::atomic<bool>& stop_;
  std::vector<std::thread> threads_;
};

TEST(NutCrowd, UpscAndALoggedInSessionGetThroughAFlood) {
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  QTemporaryDir dir;
  QString error;
  // 100 places against HoldIdle's 200 connections leaves the flood wanting more places than there
  // are.
  ASSERT_TRUE(rig.Serve({.users = testing::WriteOpUsers(dir, {}).toStdString(), .maxClients = "100"}, &error))
      << error.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));

  Raw session(rig.Server().Port());
  ASSERT_EQ(session.Ask("USERNAME op"), "OK");
  ASSERT_EQ(session.Ask("PASSWORD op-pass"), "OK");
  ASSERT_EQ(session.Ask("LOGIN ups"), "OK");

  std::atomic<bool> stop{false};
  // Read inside the block, because leaving it destroys the Flood, which stops and joins its
  // threads.
  int reopened = 0;
  QStringList misses;
  int polls = 0;
  {
    Flood flood(rig.Server().Port(), stop);
    Pause(1000);  // the flood takes every place first
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 12'000) {
      const auto upsc = testing::RunClient("upsc", {rig.Address(), "ups.status"}, 5000);
      ++polls;
      // A nonzero exit, or a last line other than OL, counts as a miss.
      if (upsc.exitCode != 0 || upsc.out.trimmed().split('\n').last() != "OL") misses.append(upsc.out.trimmed());
      Pause(500);
    }
    reopened = flood.reopened;
  }
  EXPECT_TRUE(misses.isEmpty()) << misses.size() << " of " << polls << " polls missed: " << misses.join(" | ").toStdString();
  // Reaching 12 polls in 12 s with 500 ms pauses leaves each upsc run about half a second on
  // average.
  EXPECT_GE(polls, 12);
  // The session sat silent through it all and is still logged in.
  EXPECT_EQ(session.Ask("LOGIN ups"), "ERR ALREADY-LOGGED-IN");
  EXPECT_EQ(session.Ask("GET NUMLOGINS ups"), "NUMLOGINS ups 1");
  // The flood met the rules rather than slipping past them.
  EXPECT_GT(reopened, 0) << "no idle connection was ever pushed out";
  // These phrases show that the long-line limit, the push-out for a newcomer and the idle timeout
  // all acted.
  for (const char* why : {"line longer than", "made room for a newcomer", ": idle"})
    EXPECT_FALSE(rig.log.filter(why).isEmpty()) << why << "\n" << rig.log.join('\n').toStdString();
}

TEST(NutCrowd, TwoThousandPollingClientsMissNothing) {
  RaiseOpenFileLimit();
  // Skips unless, after the open-file limit is raised, the default client limit reaches 2200,
  // above the 2100 places asked for.
  if (DefaultNutMaxClients() < 2200) GTEST_SKIP() << "the open-file limit leaves room for too few clients here";
  MonitorRig rig;
  ASSERT_TRUE(rig.Ok());
  QString error;
  ASSERT_TRUE(rig.Serve({.maxClients = "2100"}, &error)) << error.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return rig.CommOk(); }));
  // Each asks every second for five seconds; an answer later than the next question is a miss.
  const auto swarm = testing::RunClient(NUT_SWARM, {"poll", QString::number(rig.Server().Port()), "2000", "5", "1000"},
                                        60000);
  ASSERT_EQ(swarm.exitCode, 0) << swarm.out.toStdString();
  std::map<QString, QString> figures;
  for (const QString& pair : swarm.out.trimmed().split(' ')) figures[pair.section('=', 0, 0)] = pair.section('=', 1);
  // Values are compared as strings, so held must be exactly 2000; answers need reach only 6000,
  // three per client out of the five questions each asks.
  EXPECT_EQ(figures["held"], "2000") << swarm.out.toStdString();
  EXPECT_EQ(figures["missed"], "0") << swarm.out.toStdString();
  EXPECT_EQ(figures["errors"], "0") << swarm.out.toStdString();
  EXPECT_GE(figures["answers"].toInt(), 2000 * 3) << swarm.out.toStdString();
  EXPECT_TRUE(rig.CommOk());
}

}  // namespace
}  // namespace kestrin::nut
