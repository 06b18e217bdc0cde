/*
 * Runs password checks one at a time on a single background thread. Check queues a deep copy of
 * the credentials and the verdict callback under the mutex, then wakes the thread. Run takes jobs
 * in arrival order and drops any whose requester has expired. For the rest it looks for a keyed
 * SHA-256 tag of the user and password among those that passed before, and only otherwise calls
 * CheckNutCredentials. The tag key is random for each worker, so tags never match across runs.
 */
#include "nut_password_worker.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <pthread.h>

#include "nut_session.h"
#include "nut_users.h"

namespace kestrin::nut {

namespace {

// Enough for every distinct credential of a sizeable site; past it the memory starts over.
constexpr std::size_t kMostRemembered = 1024;

}  // namespace

NutPasswordWorker::NutPasswordWorker(const NutUsers* users) : users_(users), tagKey_(32, Qt::Uninitialized) {
  // Thirty-two bytes filled as eight 32-bit words, so every byte of the key is random before the
  // thread can use it.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(tagKey_.data()), tagKey_.size() / 4);
  thread_ = std::thread([this] { Run(); });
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

void NutPasswordWorker::Check(const std::string& user, const QByteArray& password, Verdict verdict,
                              std::weak_ptr<void> requester) {
  {
    std::lock_guard lock(mutex_);
    // A deep copy, so that wiping it cannot touch the session's own bytes.
    jobs_.push_back({user, QByteArray(password.constData(), password.size()), std::move(verdict), std::move(requester)});
  }
  wake_.notify_one();
}

void NutPasswordWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Returns even with jobs left: the destructor has already wiped and cleared them under the
      // same lock.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.requester.expired()) {
      job.password.fill('\0');
      continue;
    }
    const QByteArray tag = Tag(job.user, job.password);
    bool valid = passed_.count(tag) > 0;
    if (!valid) {
      valid = CheckNutCredentials(users_, job.user, job.password);
      if (valid) {
        // The whole set is dropped at the bound rather than one entry, so the next logins after a
        // wrap each pay a full check once before they are remembered again.
        if (passed_.size() >= kMostRemembered) passed_.clear();
        passed_.insert(tag);
      }
    }
    // Wiped before the verdict runs, so the copy is gone whatever the callback does.
    job.password.fill('\0');
    job.verdict(valid);
  }
}

QByteArray NutPasswordWorker::Tag(const std::string& user, const QByteArray& password) const {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, tagKey_);
  mac.addData(user.data(), static_cast<qsizetype>(user.size()));
  mac.addData("\0", 1);  // no other user-password split gives the same bytes
  mac.addData(password);
  return mac.result();
}

}  // namespace kestrin::nut
