#pragma once
// The event log on disk. Each line is written and synced before Append returns, so a line the
// operator saw anywhere else is already in the file; lines are rare, so the sync costs nothing.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "writer_lock.h"

namespace kestrin::history {

class EventFile {
public:
    struct Settings {
        std::string path;
        uint64_t rotateBytes = 1024 * 1024;  // a line that would cross this starts a new file
        int keep = 5;                        // path.1 (newest) .. path.keep
        // Lines held while the file cannot be written, written first once it can again.
        size_t backlogLines = 1000;
    };
    // What the operator must hear about the file (once per failure, and on recovery).
    using Notice = std::function<void(const std::string& text)>;

    EventFile(Settings settings, Notice notice);
    ~EventFile();
    EventFile(const EventFile&) = delete;
    EventFile& operator=(const EventFile&) = delete;

    // Claims the file for this monitor. False only when another monitor holds it: this one
    // then never writes it (it has said so). A file that cannot be written yet is retried.
    bool Open();

    // One event-log line, with or without its CR LF; written as the line and "\n".
    void Append(std::string_view line);

    bool InUseElsewhere() const { return inUseElsewhere_; }
    bool Failing() const { return failing_; }
    const std::string& Path() const { return settings_.path; }

private:
    bool EnsureOpen(std::string& error);
    bool RotateIfNeeded(size_t incoming, std::string& error);
    bool WriteLine(const std::string& text, std::string& error, bool& written);
    void Fail(const std::string& error);
    void CloseFile();

    Settings settings_;
    Notice notice_;
    WriterLock lock_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool inUseElsewhere_ = false;
    bool failing_ = false;
    std::deque<std::string> backlog_;
    uint64_t dropped_ = 0;
};

}  // namespace kestrin::history
