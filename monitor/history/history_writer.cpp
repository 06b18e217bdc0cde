/*
 * Takes the per-file writer lock, then runs one thread that moves submitted batches into a held
 * buffer per UPS and writes them to the store. Submit only queues under the mutex and wakes that
 * thread, so callers never touch the disk. Between batches the thread runs retention one step at a
 * time, pausing between steps. Drain waits until the queue is empty and no write is in progress.
 * The destructor sets stop_ and joins, and the thread makes one last write attempt before it
 * returns.
 */
#include "history_writer.h"

#include <chrono>

namespace kestrin::history {

HistoryWriter::HistoryWriter(Settings settings, Notice notice)
    : settings_(std::move(settings)), notice_(std::move(notice)), lock_(settings_.path + ".lock")
{
    // Two monitors writing one history would interleave their rows; the second is told at
    // start. A lock that cannot be taken yet (no folder) is tried again with each batch.
    Claim();
    thread_ = std::thread([this] { Run(); });
}

// Returns true only while the lock is held. HeldElsewhere sets inUseElsewhere_, and nothing shown
// clears it, so this writer gives up on the file. Failed goes through Report, which gives one
// notice per run of failures.
bool HistoryWriter::Claim()
{
    std::string error;
    switch (lock_.Take(error)) {
    case WriterLock::Claim::Held:
        return true;
    case WriterLock::Claim::HeldElsewhere: {
        inUseElsewhere_ = true;
        const std::string holder = lock_.Holder();
        notice_("history " + settings_.path + " is in use by another monitor" +
                (holder.empty() ? "" : " (process " + holder + ")") + "; this monitor keeps no history");
        return false;
    }
    case WriterLock::Claim::Failed:
        Report(false, error);
        return false;
    }
    return false;
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Run returns only once queued_ is empty and a final WriteHeld has run, so queued rows get one
    // last write attempt before the store is destroyed.
    thread_.join();
}

void HistoryWriter::Submit(std::vector<HistoryRow> batch)
{
    // Rows sent without a UPS name are filed under settings_.firstUps, the same name Open gives to
    // rows from before the history kept a UPS per row.
    Submit(settings_.firstUps, std::move(batch));
}

void HistoryWriter::Submit(const std::string& ups, std::vector<HistoryRow> batch)
{
    {
        std::lock_guard lock(mutex_);
        queued_.emplace_back(ups, std::move(batch));
    }
    wake_.notify_all();
}

void HistoryWriter::Drain()
{
    std::unique_lock lock(mutex_);
    // Checking busy_ covers the gap in which Run has emptied queued_ but WriteHeld is still
    // writing; without it, Drain could return before those rows reach the store.
    drained_.wait(lock, [this] { return queued_.empty() && !busy_; });
}

void HistoryWriter::Report(bool ok, const std::string& error)
{
    // failing_ makes the notices fire on edges: a run of failures gives one notice, and the first
    // success after it gives a single recovery notice with the dropped count.
    if (!ok && !failing_)
        notice_("history cannot be written (" + error +
                "); readings are held in memory and retried at the next batch");
    if (ok && failing_) {
        std::string text = "history " + settings_.path + " is written again";
        if (dropped_ > 0)
            text += "; " + std::to_string(dropped_) + " row(s) lost while it failed";
        dropped_ = 0;
        notice_(text);
    }
    failing_ = !ok;
}

void HistoryWriter::WriteHeld()
{
    // The lock is tried again with every batch, so one that could not be taken at start (no folder
    // yet) is picked up later. Once another monitor holds it, held rows are cleared so memory does
    // not fill.
    if (inUseElsewhere_ || !Claim()) {
        if (inUseElsewhere_)
            held_.clear();
        return;
    }
    std::string error;
    if (!store_.IsOpen()) {
        std::string aside;
        // The store is opened on the first batch, and again on later batches while Open fails; the
        // rows stay in held_ until then.
        if (!store_.Open(settings_.path, HistoryStore::Mode::Write, error, &aside, settings_.firstUps)) {
            Report(false, error);
            return;
        }
        if (!aside.empty())
            notice_(aside);
    }
    // Each UPS's rows in a transaction of their own: one that fails keeps its rows for the
    // next try and holds up no other.
    bool ok = true, wrote = false;
    for (auto& [ups, rows] : held_) {
        if (rows.empty())
            continue;
        // Append takes a vector, so the deque is copied. The held rows are cleared only after that
        // UPS's transaction succeeds.
        const std::vector<HistoryRow> batch(rows.begin(), rows.end());
        std::string failed;
        if (!store_.Append(ups, batch, failed)) {
            ok = false;
            error = failed;
            continue;
        }
        rows.clear();
        wrote = true;
    }
    if (wrote)
        retentionDue_ = true;
    // Report runs only after a write or a failure, so a pass with nothing held neither ends nor
    // starts a failing run.
    if (wrote || !ok)
        Report(ok, error);
}

void HistoryWriter::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool idle = queued_.empty();
        if (idle && !stop_) {
            // Wakes Drain whenever the queue is empty, whether or not retention is still due.
            drained_.notify_all();
            // Retention steps one at a time, each giving way to a new batch.
            if (retentionDue_ && store_.IsOpen()) {
                // The mutex is released during a step so Submit never waits on the disk.
                lock.unlock();
                std::string error;
                const int64_t now = settings_.nowMs();
                const bool more = store_.RetentionStep(now, settings_.policy, error);
                if (!error.empty())
                    Report(false, error);
                lock.lock();
                retentionDue_ = more;
                // A Submit during the pause wakes the thread early, and the loop handles the batch
                // before the next step because queued_ is checked first.
                if (more)
                    wake_.wait_for(lock, std::chrono::milliseconds(settings_.stepPauseMs));
                continue;
            }
            wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
            continue;
        }
        busy_ = true;
        while (!queued_.empty()) {
            auto& [ups, rows] = queued_.front();
            std::deque<HistoryRow>& held = held_[ups];
            for (HistoryRow& row : rows)
                held.push_back(std::move(row));
            // Oldest rows go first. For example, with heldRows 43,200, 43,190 rows held and 20
            // arriving, 10 are dropped and dropped_ grows by 10.
            while (held.size() > settings_.heldRows) {
                held.pop_front();
                ++dropped_;
            }
            queued_.pop_front();
        }
        lock.unlock();
        WriteHeld();
        lock.lock();
        busy_ = false;
        if (stop_ && queued_.empty()) {
            drained_.notify_all();
            return;
        }
    }
}

}  // namespace kestrin::history
