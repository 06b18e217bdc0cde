#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nut_session.h"
#include "nut_snapshot.h"

namespace kestrin::nut {

class NutHandshaker;
class NutTlsContext;
class NutTlsStream;
class NutUsers;
class NutPasswordWorker;

struct NutLoopLimits {
  int maxClients = 64;
  int maxLineLength = 512;
  std::chrono::milliseconds idleTimeout{120'000};      // every connection, without a complete line
  std::chrono::milliseconds anonymousTimeout{10'000};  // not logged in, without a complete line
  std::chrono::milliseconds newcomerTimeout{2'000};    // at the limit, to say a first line
  int newcomersHeld = 128;  // at the limit, newcomers waiting to say their first line
};

// What the loop needs from the thread that owns the monitor. Both are called on the loop's
// thread and must only hand the work over.
struct NutLoopHooks {
  std::function<void(std::string line)> log;
  // Run `requests` for the served UPS at `ups` on the monitor's thread, then call `done` (from
  // any thread).
  std::function<void(std::size_t ups, std::vector<UpsRequest> requests, std::function<void()> done)> request;
};

// Every connection of the server on one thread, woken by epoll: what a wake-up costs depends on
// the connections that have something to say, not on how many are open. Timers are kept in
// lists ordered by last activity, so finding the expired or the longest idle costs the same
// for ten connections as for ten thousand.
class NutLoop {
 public:
  // One snapshot for each of session.ups, in the same order; each is read on its own, so a UPS
  // that stops publishing holds up nobody else's answers.
  NutLoop(int listenFd, NutLoopLimits limits, NutSessionConfig session, const NutUsers* users, NutTlsContext* tls,
          std::vector<const NutSnapshot*> snapshots, NutLoopHooks hooks);
  ~NutLoop();  // stops the thread and closes every connection and the listening socket
  NutLoop(const NutLoop&) = delete;
  NutLoop& operator=(const NutLoop&) = delete;

  bool Start(std::string* error);
  // Runs `task` on the loop's thread; callable from any thread.
  void Post(std::function<void()> task);
  int ClientCount() const { return clients_.load(std::memory_order_relaxed); }
  // Connections logged in to any UPS, or to the one at `ups`, as of the last wake-up.
  int LoginCount() const { return logins_.load(std::memory_order_relaxed); }
  int LoginCount(std::size_t ups) const {
    return ups < upsLogins_.size() ? upsLogins_[ups].load(std::memory_order_relaxed) : 0;
  }

 private:
  struct Conn;
  struct List {
    Conn* head = nullptr;
    Conn* tail = nullptr;
    int size = 0;
  };
  using Clock = std::chrono::steady_clock;

  void Run();
  void Accept();
  bool RefuseOverflow();  // false when it could not take the connection either
  void OnEvent(int fd, uint32_t events);
  bool ReadSome(Conn& c);
  bool Service(Conn& c);
  bool ProcessLines(Conn& c);
  bool Deliver(Conn& c, const NutReply& reply);
  bool Flush(Conn& c);
  bool HandOverHandshake(Conn& c);
  void HandshakeDone(int fd, uint64_t id, std::unique_ptr<NutTlsStream> tls, const std::string& why);
  bool Admit(Conn& c);
  void Touch(Conn& c);
  void CredentialVerdict(int fd, uint64_t id, bool valid);
  void CoreDone(int fd, uint64_t id);
  void UpdateInterest(Conn& c);
  void QueueAgain(Conn& c);
  void ExpireIdle();
  void Close(Conn& c, const std::string& why);
  void RefusedNewcomer(const char* why);
  void Log(const std::string& line);
  void LogClose(const std::string& peer, const std::string& why);
  Conn* Find(int fd, uint64_t id);
  static bool Busy(const Conn& c);
  void Link(List& list, Conn& c);
  void Unlink(Conn& c);
  List& ListOf(Conn& c);
  void DrainInbox();

  int listenFd_;
  NutLoopLimits limits_;
  NutSessionConfig sessionConfig_;
  const NutUsers* users_;
  NutTlsContext* tls_;
  NutLoopHooks hooks_;

  int epoll_ = -1;
  int wakeFd_ = -1;
  int spareFd_ = -1;  // given up for a moment to turn a connection away when out of descriptors
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> clients_{0};
  std::atomic<int> logins_{0};
  std::vector<std::atomic<int>> upsLogins_;

  std::mutex inboxMutex_;
  std::vector<std::function<void()>> inbox_;

  // Loop-thread state from here on.
  class Ups;
  std::vector<std::unique_ptr<Ups>> ups_;
  std::vector<UpsAccess*> access_;  // the same, as the sessions take them
  NutSharedState shared_;
  std::unique_ptr<NutPasswordWorker> checker_;
  std::unique_ptr<NutHandshaker> handshaker_;
  std::vector<std::unique_ptr<Conn>> conns_;  // by descriptor
  uint64_t nextId_ = 1;
  List newcomers_, anonymous_, loggedIn_;
  std::vector<std::pair<int, uint64_t>> again_;
  std::vector<char> scratch_;
  Clock::time_point now_;
  std::optional<Clock::time_point> acceptPausedUntil_;
  bool saidFull_ = false;
  Clock::time_point logWindow_;
  struct CloseTally {
    int logged = 0;
    int held = 0;
  };
  std::map<std::string, CloseTally> closeTallies_;
};

}  // namespace kestrin::nut
