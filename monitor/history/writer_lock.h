#pragma once
// One writer per file between monitors: an advisory lock on a file of its own beside the one
// written, holding the writer's process id so the next monitor can name it.
#include <string>

namespace kestrin::history {

class WriterLock {
public:
    enum class Claim { Held, HeldElsewhere, Failed };

    explicit WriterLock(std::string lockPath) : path_(std::move(lockPath)) {}
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Held stays held; Failed (no folder, no permission) may be retried later.
    Claim Take(std::string& error);
    // The holder's process id as it wrote it, or empty.
    std::string Holder() const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace kestrin::history
