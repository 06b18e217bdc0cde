#include "event_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state_paths.h"

namespace kestrin::history {

namespace {

std::string Why(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string Numbered(const std::string& path, int n) { return path + "." + std::to_string(n); }

// Names live in the folder: a renamed or new file's name survives a crash only once its folder
// is synced, however well the file's own contents were.
bool SyncFolderOf(const std::string& path, std::string& error)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = Why("cannot open folder", folder);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        error = Why("cannot sync folder", folder);
    ::close(fd);
    return ok;
}

}  // namespace

// The lock sits in a file of its own: the log itself is renamed at rotation, and a lock on it
// would move to the old file, leaving the new one free for a second monitor.
EventFile::EventFile(Settings settings, Notice notice)
    : settings_(std::move(settings)), notice_(std::move(notice)), lock_(settings_.path + ".lock")
{
    if (settings_.keep < 1)
        settings_.keep = 1;
}

EventFile::~EventFile() { CloseFile(); }

void EventFile::CloseFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool EventFile::Open()
{
    std::string error;
    switch (lock_.Take(error)) {
    case WriterLock::Claim::HeldElsewhere: {
        inUseElsewhere_ = true;
        const std::string holder = lock_.Holder();
        notice_("event log file " + settings_.path + " is in use by another monitor" +
                (holder.empty() ? "" : " (process " + holder + ")") +
                "; this monitor does not write it");
        return false;
    }
    case WriterLock::Claim::Failed:
        Fail(error);
        return true;
    case WriterLock::Claim::Held:
        break;
    }
    if (!EnsureOpen(error))
        Fail(error);
    return true;
}

bool EventFile::EnsureOpen(std::string& error)
{
    if (fd_ >= 0)
        return true;
    if (!MakeParentFolders(settings_.path, error))
        return false;
    fd_ = ::open(settings_.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = Why("cannot open", settings_.path);
        return false;
    }
    struct stat st {};
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

bool EventFile::RotateIfNeeded(size_t incoming, std::string& error)
{
    if (size_ == 0 || size_ + incoming <= settings_.rotateBytes)
        return true;
    // Oldest first, so every rename lands on a name that is free or meant to go.
    for (int n = settings_.keep; n >= 2; --n) {
        if (::rename(Numbered(settings_.path, n - 1).c_str(), Numbered(settings_.path, n).c_str()) != 0 &&
            errno != ENOENT) {
            error = Why("cannot rotate", Numbered(settings_.path, n - 1));
            return false;
        }
    }
    if (::rename(settings_.path.c_str(), Numbered(settings_.path, 1).c_str()) != 0) {
        error = Why("cannot rotate", settings_.path);
        return false;
    }
    CloseFile();
    const bool opened = EnsureOpen(error);
    // Once for the renames and the new file's name, before any line goes into the new file:
    // otherwise a crash could leave the newest lines in a file no name points to.
    std::string syncError;
    if (!SyncFolderOf(settings_.path, syncError) && !failing_)
        notice_("event log file " + settings_.path + " rotated, but " + syncError +
                "; a crash now may lose the new file names");
    return opened;
}

bool EventFile::WriteLine(const std::string& text, std::string& error, bool& written)
{
    written = false;
    if (!EnsureOpen(error))
        return false;
    std::string rotateError;
    if (!RotateIfNeeded(text.size(), rotateError)) {
        // A file over its size beats a lost line: say so and write on.
        if (!failing_)
            notice_("event log file " + settings_.path + " not rotated: " + rotateError);
        if (!EnsureOpen(error))
            return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = Why("cannot write", settings_.path);
            // Never leave half a line behind: a reader would glue the next line onto it.
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
                CloseFile();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    size_ += done;
    // The line is in the file as far as the kernel knows; holding it would write it twice.
    written = true;
    if (::fdatasync(fd_) != 0) {
        error = Why("cannot sync", settings_.path);
        return false;
    }
    return true;
}

void EventFile::Fail(const std::string& error)
{
    if (!failing_)
        notice_("event log file cannot be written (" + error +
                "); the monitor goes on and retries at the next line");
    failing_ = true;
    CloseFile();
}

void EventFile::Append(std::string_view line)
{
    if (inUseElsewhere_)
        return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    backlog_.emplace_back(line);
    backlog_.back() += '\n';
    if (backlog_.size() > settings_.backlogLines) {
        backlog_.pop_front();
        ++dropped_;
    }

    std::string error;
    switch (lock_.Take(error)) {
    case WriterLock::Claim::HeldElsewhere:
        // Someone claimed the file while we could not: theirs now.
        inUseElsewhere_ = true;
        notice_("event log file " + settings_.path +
                " was claimed by another monitor; this monitor no longer writes it");
        backlog_.clear();
        return;
    case WriterLock::Claim::Failed:
        Fail(error);
        return;
    case WriterLock::Claim::Held:
        break;
    }
    const size_t waiting = backlog_.size();
    while (!backlog_.empty()) {
        bool written = false;
        const bool ok = WriteLine(backlog_.front(), error, written);
        if (written)
            backlog_.pop_front();
        if (!ok) {
            Fail(error);
            return;
        }
    }
    if (failing_ && fd_ >= 0) {
        failing_ = false;
        std::string text = "event log file " + settings_.path + " is written again";
        if (waiting > 1)
            text += "; " + std::to_string(waiting - 1) + " held line(s) written late";
        if (dropped_ > 0)
            text += "; " + std::to_string(dropped_) + " line(s) lost while it failed";
        dropped_ = 0;
        notice_(text);
    }
}

}  // namespace kestrin::history
