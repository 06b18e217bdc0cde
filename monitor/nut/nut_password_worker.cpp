#include "nut_password_worker.h"

#include <pthread.h>

#include "nut_session.h"
#include "nut_users.h"

namespace kestrin::nut {

NutPasswordWorker::NutPasswordWorker(const NutUsers* users) : users_(users), thread_([this] { Run(); }) {
  pthread_setname_np(thread_.native_handle(), "kestrin-nutpw");
}

NutPasswordWorker::~NutPasswordWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Job& job : jobs_) job.password.fill('\0');
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void NutPasswordWorker::Check(const std::string& user, const QByteArray& password, Verdict verdict) {
  {
    std::lock_guard lock(mutex_);
    // A deep copy, so that wiping it cannot touch the session's own bytes.
    jobs_.push_back({user, QByteArray(password.constData(), password.size()), std::move(verdict)});
  }
  wake_.notify_one();
}

void NutPasswordWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const bool valid = CheckNutCredentials(users_, job.user, job.password);
    job.password.fill('\0');
    job.verdict(valid);
  }
}

}  // namespace kestrin::nut
