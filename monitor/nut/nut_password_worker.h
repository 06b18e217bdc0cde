#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrin::nut {

class NutUsers;

// Runs the slow password checks one at a time on a thread of its own, so neither the monitor
// nor the connections wait for them; an unknown user costs as long as a known one.
class NutPasswordWorker {
 public:
  using Verdict = std::function<void(bool valid)>;  // called on the worker thread

  explicit NutPasswordWorker(const NutUsers* users);
  ~NutPasswordWorker();  // waits for the check in progress; queued ones are dropped
  NutPasswordWorker(const NutPasswordWorker&) = delete;
  NutPasswordWorker& operator=(const NutPasswordWorker&) = delete;

  void Check(const std::string& user, const QByteArray& password, Verdict verdict);

 private:
  struct Job {
    std::string user;
    QByteArray password;
    Verdict verdict;
  };
  void Run();

  const NutUsers* users_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrin::nut
