#include "nut_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nut_address.h"
#include "nut_handshaker.h"
#include "nut_password_worker.h"
#include "nut_tls.h"

namespace kestrin::nut {

namespace {

// How many lines one turn serves a client; the rest wait for the next turn, so a client
// pouring in commands shares the thread with the others.
constexpr int kLinesPerTurn = 16;
// Replies a client does not read pile up here, past what the kernel holds; past this it is dropped.
constexpr std::size_t kMaxUnsent = 256 * 1024;
// Replies are small; a modest kernel buffer is plenty for a client that reads, and lets one that
// does not read meet the unsent limit before it has pinned megabytes of kernel memory.
constexpr int kSendBuffer = 64 * 1024;
constexpr int kEventsPerWake = 256;
constexpr int kAcceptsPerWake = 256;
// A flood of closed connections must not flood the log too.
constexpr auto kCloseLogWindow = std::chrono::seconds(10);
constexpr int kCloseLinesPerWindow = 20;
// A client that starts a handshake and then stalls costs its own connection only, and not for long.
constexpr auto kHandshakeTime = std::chrono::seconds(10);

}  // namespace

struct NutLoop::Conn {
  enum class Stage : uint8_t { Newcomer, Anonymous, LoggedIn };

  int fd = -1;
  uint64_t id = 0;
  Stage stage = Stage::Anonymous;
  uint32_t interest = 0;
  bool checking = false;      // a password check runs: later lines wait
  bool awaitingCore = false;  // an instant command waits for the monitor: its reply is `held`
  // From STARTTLS until TLS is up; once "OK STARTTLS" is out, the handshake thread has the
  // connection and this thread leaves it be.
  bool handshaking = false;
  bool tlsAfterFlush = false;  // "OK STARTTLS" goes out in the clear first
  bool closeAfterFlush = false;
  bool queued = false;  // more complete lines than one turn serves
  bool eof = false;
  Clock::time_point last;  // accepted, or the last complete line
  Conn* prev = nullptr;
  Conn* next = nullptr;
  std::string peer;
  std::string in;   // bytes not yet handled: at most a few lines
  std::string out;  // replies the socket did not take yet
  NutReply held;
  std::unique_ptr<NutSession> session;
  std::unique_ptr<NutTlsStream> tls;
  std::shared_ptr<void> checkToken;  // while it lives, the password check is wanted
};

// The monitor as the sessions see it from this thread: the snapshot of this wake-up, and
// requests collected for the monitor's own thread.
class NutLoop::Ups : public UpsAccess {
 public:
  explicit Ups(const NutSnapshot& snapshot) : snapshot_(snapshot), current_(snapshot.Current()) {}
  void Refresh() { current_ = snapshot_.Current(); }
  UpsReadings Readings() const override { return *current_; }
  void Request(UpsRequest request) override { requests_.push_back(request); }
  std::vector<UpsRequest> Take() { return std::exchange(requests_, {}); }

 private:
  const NutSnapshot& snapshot_;
  std::shared_ptr<const UpsReadings> current_;
  std::vector<UpsRequest> requests_;
};

NutLoop::NutLoop(int listenFd, NutLoopLimits limits, NutSessionConfig session, const NutUsers* users,
                 NutTlsContext* tls, std::vector<const NutSnapshot*> snapshots, NutLoopHooks hooks)
    : listenFd_(listenFd), limits_(limits), sessionConfig_(std::move(session)), users_(users), tls_(tls),
      hooks_(std::move(hooks)), upsLogins_(snapshots.size()), scratch_(16 * 1024) {
  for (const NutSnapshot* snapshot : snapshots) {
    ups_.push_back(std::make_unique<Ups>(*snapshot));
    access_.push_back(ups_.back().get());
  }
  shared_.ups.resize(ups_.size());
}

NutLoop::~NutLoop() {
  stop_ = true;
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  // Before the descriptors close: a handshake still running uses one.
  handshaker_.reset();
  checker_.reset();
  for (auto& c : conns_)
    if (c) ::close(c->fd);
  conns_.clear();
  for (int fd : {epoll_, wakeFd_, spareFd_, listenFd_})
    if (fd >= 0) ::close(fd);
}

bool NutLoop::Start(std::string* error) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (epoll_ < 0 || wakeFd_ < 0) {
    *error = std::string("cannot set up the server's event loop: ") + std::strerror(errno);
    return false;
  }
  for (int fd : {listenFd_, wakeFd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  thread_ = std::thread([this] { Run(); });
  // Named, so that top -H and the benchmark can tell the server's CPU from the monitor's.
  pthread_setname_np(thread_.native_handle(), "kestrin-nut");
  return true;
}

void NutLoop::Post(std::function<void()> task) {
  bool wasEmpty;
  {
    std::lock_guard lock(inboxMutex_);
    wasEmpty = inbox_.empty();
    inbox_.push_back(std::move(task));
  }
  if (wasEmpty) {
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }
}

void NutLoop::DrainInbox() {
  uint64_t count;
  [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(inboxMutex_);
    tasks.swap(inbox_);
  }
  for (auto& task : tasks) task();
}

void NutLoop::Run() {
  // A peer that vanishes mid-write must cost a write error, not the process; OpenSSL writes
  // without MSG_NOSIGNAL, so the signal is held back on this thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  epoll_event events[kEventsPerWake];
  now_ = Clock::now();
  while (!stop_) {
    int timeout = -1;
    if (!again_.empty()) {
      timeout = 0;
    } else {
      Clock::time_point due = Clock::time_point::max();
      const auto consider = [&](const List& l, std::chrono::milliseconds after) {
        if (l.head) due = std::min(due, l.head->last + after);
      };
      consider(newcomers_, limits_.newcomerTimeout);
      consider(anonymous_, std::min(limits_.anonymousTimeout, limits_.idleTimeout));
      consider(loggedIn_, limits_.idleTimeout);
      if (acceptPausedUntil_) due = std::min(due, *acceptPausedUntil_);
      if (due != Clock::time_point::max()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1;
        timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
      }
    }
    const int n = epoll_wait(epoll_, events, kEventsPerWake, timeout);
    if (n < 0 && errno != EINTR) {
      Log(std::string("the server's event loop failed: ") + std::strerror(errno));
      return;
    }
    now_ = Clock::now();
    for (auto& ups : ups_) ups->Refresh();
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listenFd_)
        Accept();
      else if (fd == wakeFd_)
        DrainInbox();
      else
        OnEvent(fd, events[i].events);
    }
    auto again = std::move(again_);
    again_.clear();
    for (const auto& [fd, id] : again) {
      Conn* c = Find(fd, id);
      if (!c) continue;
      c->queued = false;
      if (c->tls && !c->handshaking && c->tls->HasBuffered() && !ReadSome(*c)) continue;
      Service(*c);
    }
    ExpireIdle();
    if (acceptPausedUntil_ && now_ >= *acceptPausedUntil_) {
      acceptPausedUntil_.reset();
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listenFd_;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd_, &ev);
    }
    logins_.store(shared_.numLogins, std::memory_order_relaxed);
    for (std::size_t i = 0; i < upsLogins_.size() && i < shared_.ups.size(); ++i)
      upsLogins_[i].store(shared_.ups[i].numLogins, std::memory_order_relaxed);
  }
}

NutLoop::Conn* NutLoop::Find(int fd, uint64_t id) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= conns_.size()) return nullptr;
  Conn* c = conns_[static_cast<std::size_t>(fd)].get();
  return c && c->id == id ? c : nullptr;
}

void NutLoop::Accept() {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        if (!RefuseOverflow()) return;
        continue;
      }
      return;  // EAGAIN: all taken
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    auto conn = std::make_unique<Conn>();
    Conn& c = *conn;
    c.fd = fd;
    c.id = nextId_++;
    c.last = now_;
    const NutPeer peer = DescribeNutPeer(address);
    c.peer = peer.text;
    c.session = std::make_unique<NutSession>(sessionConfig_, access_, users_, shared_, peer.text, peer.loopback,
                                             [this](const std::string& line) { Log(line); });
    if (anonymous_.size + loggedIn_.size < limits_.maxClients) {
      c.stage = Conn::Stage::Anonymous;
      saidFull_ = false;
    } else {
      // At the limit a newcomer waits aside until it says a line; only then does it take
      // someone's place, so connections that never speak cannot push out those that do.
      if (newcomers_.size >= limits_.newcomersHeld && newcomers_.head) {
        RefusedNewcomer("too many newcomers waiting to speak");
        Close(*newcomers_.head, {});
      }
      c.stage = Conn::Stage::Newcomer;
    }
    if (static_cast<std::size_t>(fd) >= conns_.size()) conns_.resize(static_cast<std::size_t>(fd) + 1024);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    c.interest = EPOLLIN;
    Link(ListOf(c), c);
    conns_[static_cast<std::size_t>(fd)] = std::move(conn);
    clients_.fetch_add(1, std::memory_order_relaxed);
    // A client usually speaks at once; hearing it before the rest of this batch of newcomers
    // keeps a crowd arriving behind it from pushing it out of the waiting room.
    if (c.stage == Conn::Stage::Newcomer && ReadSome(c)) Service(c);
  }
}

bool NutLoop::RefuseOverflow() {
  RefusedNewcomer("out of open files");
  // Out of descriptors: the listening socket stays readable until the connection is taken, so
  // take it with the one held in reserve and close it at once.
  if (spareFd_ >= 0) {
    ::close(spareFd_);
    spareFd_ = -1;
  }
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return true;
  // Someone else took the descriptor freed for it: rather than spin on a listening socket that
  // stays readable, stop listening for a moment.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, listenFd_, nullptr);
  acceptPausedUntil_ = now_ + std::chrono::milliseconds(100);
  return false;
}

void NutLoop::RefusedNewcomer(const char* why) {
  // Once a burst: said again only after someone got in.
  if (saidFull_) return;
  saidFull_ = true;
  Log("refusing connections: " + std::to_string(anonymous_.size + loggedIn_.size) + " clients already (" + why + ")");
}

void NutLoop::OnEvent(int fd, uint32_t events) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= conns_.size() || !conns_[static_cast<std::size_t>(fd)]) return;
  Conn& c = *conns_[static_cast<std::size_t>(fd)];
  if (events & EPOLLERR) {
    Close(c, {});
    return;
  }
  if ((events & EPOLLOUT) && !Flush(c)) return;
  if ((events & (EPOLLIN | EPOLLHUP)) && !ReadSome(c)) return;
  Service(c);
}

bool NutLoop::ReadSome(Conn& c) {
  const std::size_t cap = static_cast<std::size_t>(limits_.maxLineLength) * 4;
  // From STARTTLS on, the socket's bytes are the handshake's, not lines.
  if (c.handshaking || c.eof || c.in.size() >= cap) return true;
  const std::size_t want = std::min(cap - c.in.size(), scratch_.size());
  std::size_t got = 0;
  if (c.tls) {
    switch (c.tls->Read(scratch_.data(), want, &got)) {
      case NutTlsResult::Done: break;
      case NutTlsResult::WantRead:
      case NutTlsResult::WantWrite: return true;
      case NutTlsResult::Closed: c.eof = true; return true;
      case NutTlsResult::Failed: Close(c, {}); return false;
    }
  } else {
    const ssize_t n = ::recv(c.fd, scratch_.data(), want, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      Close(c, {});
      return false;
    }
    if (n == 0) {
      c.eof = true;
      return true;
    }
    got = static_cast<std::size_t>(n);
  }
  c.in.append(scratch_.data(), got);
  return true;
}

bool NutLoop::Service(Conn& c) {
  if (!ProcessLines(c) || !Flush(c)) return false;
  // Bytes TLS has already decrypted never show as readiness of the socket: come back for them.
  if (c.tls && !c.handshaking && c.tls->HasBuffered() &&
      c.in.size() < static_cast<std::size_t>(limits_.maxLineLength) * 4)
    QueueAgain(c);
  if (c.eof && !c.checking && !c.awaitingCore && !c.handshaking && c.in.find('\n') == std::string::npos) {
    Close(c, {});
    return false;
  }
  UpdateInterest(c);
  return true;
}

bool NutLoop::ProcessLines(Conn& c) {
  const auto max = static_cast<std::size_t>(limits_.maxLineLength);
  int served = 0;
  while (!c.checking && !c.awaitingCore && !c.handshaking && !c.closeAfterFlush) {
    const std::size_t end = c.in.find('\n');
    if (end == std::string::npos ? c.in.size() > max : end > max) {
      c.out += "ERR TOO-LONG\n";
      if (!Flush(c)) return false;
      // What the client still sends is read away, so that closing sends a FIN behind the
      // error rather than a reset that could overtake it.
      ::shutdown(c.fd, SHUT_WR);
      for (int i = 0; i < 16 && ::recv(c.fd, scratch_.data(), scratch_.size(), 0) > 0; ++i) {
      }
      Close(c, "line longer than " + std::to_string(limits_.maxLineLength) + " bytes");
      return false;
    }
    if (end == std::string::npos) break;
    if (served == kLinesPerTurn) {
      QueueAgain(c);
      break;
    }
    ++served;
    if (c.stage == Conn::Stage::Newcomer && !Admit(c)) return false;
    NutReply reply = c.session->HandleLine(std::string_view(c.in.data(), end));
    // A line names one UPS, so at most one has requests.
    std::size_t target = 0;
    std::vector<UpsRequest> requests;
    for (std::size_t i = 0; i < ups_.size() && requests.empty(); ++i) {
      requests = ups_[i]->Take();
      target = i;
    }
    if (reply.needsCredentialCheck) {
      // The line stays and is handled again once the verdict is in.
      c.checking = true;
      if (!checker_) checker_ = std::make_unique<NutPasswordWorker>(users_);
      const int fd = c.fd;
      const uint64_t id = c.id;
      c.checkToken = std::make_shared<int>(0);
      checker_->Check(
          c.session->UserName(), c.session->Password(),
          [this, fd, id](bool valid) { Post([this, fd, id, valid] { CredentialVerdict(fd, id, valid); }); },
          c.checkToken);
      break;
    }
    c.in.erase(0, end + 1);
    Touch(c);
    if (!requests.empty()) {
      // "OK" goes out once the monitor holds the request, never before.
      c.awaitingCore = true;
      c.held = std::move(reply);
      const int fd = c.fd;
      const uint64_t id = c.id;
      hooks_.request(target, std::move(requests), [this, fd, id] { Post([this, fd, id] { CoreDone(fd, id); }); });
      break;
    }
    if (!Deliver(c, reply)) return false;
  }
  if (c.in.empty() && c.in.capacity() > 256) std::string().swap(c.in);
  return true;
}

bool NutLoop::Deliver(Conn& c, const NutReply& reply) {
  c.out += reply.text;
  if (c.out.size() > kMaxUnsent) {
    Close(c, "does not read its replies");
    return false;
  }
  if (reply.close) c.closeAfterFlush = true;
  if (reply.startTls) {
    // Whatever the client sent after STARTTLS came in the clear and may have been injected on
    // the way; only what arrives inside TLS counts.
    std::string().swap(c.in);
    c.handshaking = true;
    c.tlsAfterFlush = true;
  }
  return true;
}

bool NutLoop::Flush(Conn& c) {
  while (!c.out.empty()) {
    std::size_t put = 0;
    if (c.tls) {
      const NutTlsResult r = c.tls->Write(c.out.data(), c.out.size(), &put);
      if (r == NutTlsResult::WantWrite || r == NutTlsResult::WantRead) break;
      if (r != NutTlsResult::Done) {
        Close(c, {});
        return false;
      }
    } else {
      const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        Close(c, {});
        return false;
      }
      put = static_cast<std::size_t>(n);
    }
    c.out.erase(0, put);
  }
  if (!c.out.empty()) return true;
  // An idle connection keeps no buffer of its own.
  if (c.out.capacity() > 256) std::string().swap(c.out);
  if (c.closeAfterFlush) {
    ::shutdown(c.fd, SHUT_WR);
    Close(c, {});
    return false;
  }
  if (c.tlsAfterFlush) {
    c.tlsAfterFlush = false;
    return HandOverHandshake(c);
  }
  return true;
}

// The connection leaves this thread's epoll set until its handshake is done; it stays counted
// and in its list, so the limits and the room-making still see it (it is busy meanwhile).
bool NutLoop::HandOverHandshake(Conn& c) {
  if (!tls_) {
    Close(c, "TLS error");
    return false;
  }
  if (!handshaker_) {
    auto handshaker = std::make_unique<NutHandshaker>(*tls_, kHandshakeTime);
    std::string why;
    if (!handshaker->Start(&why)) {
      Log(why);
      Close(c, "TLS error");
      return false;
    }
    handshaker_ = std::move(handshaker);
  }
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.interest = 0;
  const int fd = c.fd;
  const uint64_t id = c.id;
  handshaker_->Submit(fd, [this, fd, id](std::unique_ptr<NutTlsStream> done, std::string why) {
    auto stream = std::make_shared<std::unique_ptr<NutTlsStream>>(std::move(done));
    Post([this, fd, id, stream, why = std::move(why)] { HandshakeDone(fd, id, std::move(*stream), why); });
  });
  return true;
}

void NutLoop::HandshakeDone(int fd, uint64_t id, std::unique_ptr<NutTlsStream> tls, const std::string& why) {
  Conn* c = Find(fd, id);
  if (!c) return;
  c->handshaking = false;
  if (!why.empty()) {
    Close(*c, why);
    return;
  }
  c->tls = std::move(tls);
  c->session->SetEncrypted();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  c->interest = EPOLLIN;
  // The client's first lines may have come in the same packets as the end of the handshake.
  if (!ReadSome(*c)) return;
  Service(*c);
}

bool NutLoop::Busy(const Conn& c) {
  return c.checking || c.awaitingCore || c.handshaking || c.queued || !c.out.empty();
}

bool NutLoop::Admit(Conn& c) {
  if (anonymous_.size + loggedIn_.size >= limits_.maxClients) {
    Conn* victim = anonymous_.head;
    while (victim && Busy(*victim)) victim = victim->next;
    if (!victim) {
      RefusedNewcomer("all logged in or busy");
      Close(c, {});
      return false;
    }
    Close(*victim, "idle, made room for a newcomer");
  }
  Unlink(c);
  c.stage = Conn::Stage::Anonymous;
  Link(anonymous_, c);
  return true;
}

void NutLoop::Touch(Conn& c) {
  c.last = now_;
  Unlink(c);
  if (c.stage == Conn::Stage::Anonymous && c.session->LoggedIn()) c.stage = Conn::Stage::LoggedIn;
  Link(ListOf(c), c);
}

void NutLoop::CredentialVerdict(int fd, uint64_t id, bool valid) {
  Conn* c = Find(fd, id);
  if (!c) return;
  c->checking = false;
  c->checkToken.reset();
  c->session->SetCredentialVerdict(valid);
  Service(*c);
}

void NutLoop::CoreDone(int fd, uint64_t id) {
  Conn* c = Find(fd, id);
  if (!c) return;
  c->awaitingCore = false;
  const NutReply reply = std::move(c->held);
  c->held = {};
  if (!Deliver(*c, reply)) return;
  Service(*c);
}

void NutLoop::UpdateInterest(Conn& c) {
  const std::size_t cap = static_cast<std::size_t>(limits_.maxLineLength) * 4;
  if (c.handshaking && !c.tlsAfterFlush) return;  // not in this thread's set meanwhile
  uint32_t want = 0;
  if (!c.eof && !c.checking && !c.awaitingCore && !c.closeAfterFlush && !c.tlsAfterFlush && c.in.size() < cap)
    want |= EPOLLIN;
  if (!c.out.empty()) want |= EPOLLOUT;
  if (want == c.interest) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = c.fd;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
  c.interest = want;
}

void NutLoop::QueueAgain(Conn& c) {
  if (c.queued) return;
  c.queued = true;
  again_.emplace_back(c.fd, c.id);
}

void NutLoop::ExpireIdle() {
  const auto expire = [this](List& list, std::chrono::milliseconds after, const char* why) {
    while (list.head && now_ - list.head->last >= after) {
      Conn& c = *list.head;
      if (c.handshaking && !c.tlsAfterFlush) {
        // The handshake thread keeps its own time limit and answers either way.
        c.last = now_;
        Unlink(c);
        Link(list, c);
        continue;
      }
      if (c.stage == Conn::Stage::Newcomer) {
        // Someone left meanwhile: the place is the newcomer's, to keep under the usual rules.
        if (anonymous_.size + loggedIn_.size < limits_.maxClients) {
          Unlink(c);
          c.stage = Conn::Stage::Anonymous;
          c.last = now_;  // the list stays in order of last activity
          Link(anonymous_, c);
          continue;
        }
        RefusedNewcomer("newcomers that said nothing");
      }
      Close(c, why);
    }
  };
  expire(newcomers_, limits_.newcomerTimeout, "");
  expire(anonymous_, std::min(limits_.anonymousTimeout, limits_.idleTimeout), "idle");
  expire(loggedIn_, limits_.idleTimeout, "idle");
}

void NutLoop::Close(Conn& c, const std::string& why) {
  if (!why.empty()) LogClose(c.peer, why);
  Unlink(c);
  const int fd = c.fd;
  c.tls.reset();
  ::close(fd);
  clients_.fetch_sub(1, std::memory_order_relaxed);
  conns_[static_cast<std::size_t>(fd)].reset();
}

void NutLoop::Log(const std::string& line) {
  if (hooks_.log) hooks_.log(line);
}

void NutLoop::LogClose(const std::string& peer, const std::string& why) {
  // Each reason has its own allowance, so a flood of one kind cannot hide another.
  if (now_ - logWindow_ >= kCloseLogWindow) {
    for (auto& [reason, tally] : closeTallies_)
      if (tally.held > 0)
        Log("closed " + std::to_string(tally.held) + " more connections (" + reason + ") without a line each");
    closeTallies_.clear();
    logWindow_ = now_;
  }
  CloseTally& tally = closeTallies_[why];
  if (tally.logged < kCloseLinesPerWindow) {
    ++tally.logged;
    Log("closed the connection from " + peer + ": " + why);
  } else {
    ++tally.held;
  }
}

NutLoop::List& NutLoop::ListOf(Conn& c) {
  switch (c.stage) {
    case Conn::Stage::Newcomer: return newcomers_;
    case Conn::Stage::LoggedIn: return loggedIn_;
    default: return anonymous_;
  }
}

void NutLoop::Link(List& list, Conn& c) {
  c.prev = list.tail;
  c.next = nullptr;
  if (list.tail)
    list.tail->next = &c;
  else
    list.head = &c;
  list.tail = &c;
  ++list.size;
}

void NutLoop::Unlink(Conn& c) {
  List& list = ListOf(c);
  if (c.prev)
    c.prev->next = c.next;
  else if (list.head == &c)
    list.head = c.next;
  else
    return;  // not linked
  if (c.next)
    c.next->prev = c.prev;
  else
    list.tail = c.prev;
  c.prev = c.next = nullptr;
  --list.size;
}

}  // namespace kestrin::nut
