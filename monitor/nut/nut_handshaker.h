#pragma once
// TLS handshakes on a thread of their own. A handshake is public-key crypto and a round trip or
// two with a client that may be slow or hostile; done on the connections' thread, a thousand
// clients saying STARTTLS at once would hold up every plain client's answer behind them.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kestrin::nut {

class NutTlsContext;
class NutTlsStream;

class NutHandshaker {
 public:
  // On the handshaker's thread: the stream back, with an empty `why` once established, or the
  // reason it failed. Must only hand the result over.
  using Done = std::function<void(std::unique_ptr<NutTlsStream> tls, std::string why)>;

  NutHandshaker(NutTlsContext& tls, std::chrono::milliseconds timeLimit);
  ~NutHandshaker();  // handshakes still running are dropped without a call
  NutHandshaker(const NutHandshaker&) = delete;
  NutHandshaker& operator=(const NutHandshaker&) = delete;

  bool Start(std::string* error);
  // Any thread. `fd` stays the caller's: it is neither closed nor used after `done`. The TLS
  // state is made here too, so the caller's thread does no TLS work at all.
  void Submit(int fd, Done done);

 private:
  struct Job {
    int fd = -1;
    uint64_t serial = 0;
    std::unique_ptr<NutTlsStream> tls;
    Done done;
    std::chrono::steady_clock::time_point deadline;
  };
  void Run();
  void Step(Job& job);
  void Finish(int fd, std::string why);

  NutTlsContext& tls_;
  const std::chrono::milliseconds timeLimit_;
  int epoll_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  bool stop_ = false;  // under mutex_

  std::mutex mutex_;
  std::deque<Job> submitted_;

  // The thread's own: running jobs by descriptor, and their deadlines in order (all jobs get
  // the same time limit, so the order they came in is the order they expire in).
  std::unordered_map<int, Job> running_;
  std::deque<std::pair<int, uint64_t>> deadlines_;
  uint64_t nextSerial_ = 1;
};

}  // namespace kestrin::nut
