#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <mutex>
#include <thread>

namespace kestrin::nut {

class NutUsers;

// Runs the slow password checks one at a time on a thread of its own, so neither the monitor
// nor the connections wait for them; an unknown user costs as long as a known one.
//
// A whole row of secondaries usually logs in as one user with one password, all at once after
// a restart: a credential that passed is remembered (as a keyed hash, never the password), so
// the next thousand logins with it cost a hash each, not a key derivation. A check whose
// connection has gone by its turn is skipped.
class NutPasswordWorker {
 public:
  using Verdict = std::function<void(bool valid)>;  // called on the worker thread

  explicit NutPasswordWorker(const NutUsers* users);
  ~NutPasswordWorker();  // waits for the check in progress; queued ones are dropped
  NutPasswordWorker(const NutPasswordWorker&) = delete;
  NutPasswordWorker& operator=(const NutPasswordWorker&) = delete;

  // Skipped, verdict and all, once `requester` has expired.
  void Check(const std::string& user, const QByteArray& password, Verdict verdict, std::weak_ptr<void> requester);

 private:
  struct Job {
    std::string user;
    QByteArray password;
    Verdict verdict;
    std::weak_ptr<void> requester;
  };
  void Run();
  QByteArray Tag(const std::string& user, const QByteArray& password) const;

  const NutUsers* users_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  QByteArray tagKey_;  // random for each run of the program
  std::set<QByteArray> passed_;  // worker thread only
  std::thread thread_;
};

}  // namespace kestrin::nut
