/*
 * Runs TLS handshakes for handed-over sockets on one background thread driven by epoll. Submit
 * queues a job under the mutex and pokes an eventfd; Run swaps the queue out, gives each job a
 * serial and a deadline, creates its TLS stream and takes a first step. Step advances the
 * handshake and re-arms the socket one-shot for the direction it needs. Finish takes the job out
 * of epoll and the running map and then calls its callback. Start must succeed before Submit is
 * used.
 */
#include "nut_handshaker.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "nut_tls.h"

namespace kestrin::nut {

namespace {
// Size of the event array for one epoll_wait; any further ready descriptors are reported on the
// next call.
constexpr int kEventsPerWake = 64;
}

NutHandshaker::NutHandshaker(NutTlsContext& tls, std::chrono::milliseconds timeLimit) : tls_(tls), timeLimit_(timeLimit) {}

NutHandshaker::~NutHandshaker() {
  {
    // Set under the mutex because Run reads it there after draining the eventfd; the write below
    // wakes Run so that it sees the flag and returns before the join.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, since the thread waits on both.
  for (int fd : {epoll_, wakeFd_})
    if (fd >= 0) ::close(fd);
}

bool NutHandshaker::Start(std::string* error) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wakeFd_ < 0) {
    *error = std::string("cannot set up the TLS handshake thread: ") + std::strerror(errno);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wakeFd_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev);
  thread_ = std::thread([this] { Run(); });
  pthread_setname_np(thread_.native_handle(), "kestrin-nut-tls");
  return true;
}

void NutHandshaker::Submit(int fd, Done done) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    // A wake is written only when the queue goes from empty to non-empty. Run reads the eventfd
    // before it swaps the queue, so jobs added in between ride along with that swap.
    wasEmpty = submitted_.empty();
    submitted_.push_back({fd, 0, nullptr, std::move(done), {}});
  }
  if (wasEmpty) {
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }
}

void NutHandshaker::Run() {
  // Handshakes are bulk work with seconds to finish in; the answers to connected clients, on the
  // loop's thread, come first when the two want the same processor.
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  // Niceness rises by 10, capped at the maximum of 19: 0 becomes 10, and 15 becomes 19.
  setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(19, getpriority(PRIO_PROCESS, static_cast<id_t>(self)) + 10));
  // OpenSSL writes without MSG_NOSIGNAL: a client gone mid-handshake must cost its connection only.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  epoll_event events[kEventsPerWake];
  for (;;) {
    int timeout = -1;
    // Entries are in expiry order, so only the front needs checking. For example, 8.3 s left gives
    // an 8300 ms timeout. ceil avoids a wake that is a fraction of a millisecond early.
    while (!deadlines_.empty()) {
      const auto [fd, serial] = deadlines_.front();
      const auto it = running_.find(fd);
      // A serial mismatch means the descriptor was finished and reused by a later job, whose own
      // entry comes further back.
      if (it == running_.end() || it->second.serial != serial) {
        deadlines_.pop_front();  // finished already
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->second.deadline -
                                                                     std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        deadlines_.pop_front();
        // Integer seconds: a limit of 10000 ms reads "10 s".
        Finish(fd, "TLS handshake not finished within " + std::to_string(timeLimit_.count() / 1000) + " s");
        continue;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
      break;
    }
    const int n = epoll_wait(epoll_, events, kEventsPerWake, timeout);
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeFd_) {
        uint64_t count;
        [[maybe_unused]] const auto r = ::read(wakeFd_, &count, sizeof count);
        std::deque<Job> jobs;
        {
          std::lock_guard lock(mutex_);
          if (stop_) return;
          jobs.swap(submitted_);
        }
        const auto now = std::chrono::steady_clock::now();
        for (Job& job : jobs) {
          // The serial tells this job's deadline entry apart from one left by an earlier job on
          // the same descriptor.
          job.serial = nextSerial_++;
          job.deadline = now + timeLimit_;
          const int jobFd = job.fd;
          deadlines_.emplace_back(jobFd, job.serial);
          Job& placed = running_[jobFd] = std::move(job);
          placed.tls = tls_.NewStream(jobFd);
          // The callback then gets a null stream.
          if (!placed.tls) {
            Finish(jobFd, "TLS error");
            continue;
          }
          Step(placed);
        }
        continue;
      }
      const auto it = running_.find(fd);
      // A job finished earlier in this batch may still have an event pending.
      if (it == running_.end()) continue;
      // epoll reports EPOLLERR even when it was not asked for.
      if (events[i].events & EPOLLERR) {
        Finish(fd, "TLS handshake failed");
        continue;
      }
      Step(it->second);
    }
  }
}

// Each step goes as far as the client's bytes allow, then waits on the socket for the next.
void NutHandshaker::Step(Job& job) {
  uint32_t want = 0;
  switch (job.tls->Handshake()) {
    case NutTlsResult::Done: return Finish(job.fd, {});
    case NutTlsResult::WantRead: want = EPOLLIN; break;
    case NutTlsResult::WantWrite: want = EPOLLOUT; break;
    default: return Finish(job.fd, "TLS handshake failed");
  }
  // EPOLLONESHOT keeps the socket quiet until the next Step. MOD fails on a job's first step, when
  // the descriptor is not yet registered, and ADD follows.
  epoll_event ev{};
  ev.events = want | EPOLLONESHOT;
  ev.data.fd = job.fd;
  // A descriptor is added once per job and re-armed after each wake-up.
  if (epoll_ctl(epoll_, EPOLL_CTL_MOD, job.fd, &ev) != 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, job.fd, &ev) != 0)
    Finish(job.fd, std::string("TLS handshake: ") + std::strerror(errno));
}

void NutHandshaker::Finish(int fd, std::string why) {
  const auto it = running_.find(fd);
  if (it == running_.end()) return;
  // The descriptor leaves the set before it goes back to its owner through the callback.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  Job job = std::move(it->second);
  running_.erase(it);
  job.done(std::move(job.tls), std::move(why));
}

}  // namespace kestrin::nut
