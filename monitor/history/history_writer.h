#pragma once
// Writes batches of rows and runs retention on a thread of its own, so a slow disk, a sync or
// a long fold never holds up the poll. Rows wait in memory while the file cannot be written.
// One writer per file: every UPS of a process hands its rows to the same one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history_store.h"
#include "writer_lock.h"

namespace kestrin::history {

class HistoryWriter {
public:
    struct Settings {
        std::string path;
        RetentionPolicy policy;
        std::function<int64_t()> nowMs;  // UTC; retention's clock
        // Rows held per UPS while the file cannot be written: a day at the 2 s refresh.
        size_t heldRows = 43'200;
        // Pause between retention steps, so a reader gets its turn.
        int stepPauseMs = 20;
        // The UPS that owns rows written before rows carried their UPS.
        std::string firstUps = kDefaultUpsName;
    };
    // Called on the writer's thread: once per failure, on recovery, for a file set aside.
    using Notice = std::function<void(const std::string& text)>;

    HistoryWriter(Settings settings, Notice notice);
    // Writes what is still queued, then stops.
    ~HistoryWriter();

    void Submit(std::vector<HistoryRow> batch);  // the first UPS's
    void Submit(const std::string& ups, std::vector<HistoryRow> batch);
    // Another monitor writes this history: this one keeps none (it has said so).
    bool InUseElsewhere() const { return inUseElsewhere_; }
    // Blocks until everything submitted so far is written or has failed (tests, shutdown).
    void Drain();

private:
    void Run();
    void WriteHeld();
    void Report(bool ok, const std::string& error);
    bool Claim();

    Settings settings_;
    Notice notice_;
    HistoryStore store_;
    WriterLock lock_;
    std::atomic<bool> inUseElsewhere_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<std::pair<std::string, std::vector<HistoryRow>>> queued_;
    std::map<std::string, std::deque<HistoryRow>> held_;  // the writer thread's own, by UPS
    bool stop_ = false;
    bool busy_ = false;
    bool retentionDue_ = true;
    bool failing_ = false;
    uint64_t dropped_ = 0;
    std::thread thread_;
};

}  // namespace kestrin::history
