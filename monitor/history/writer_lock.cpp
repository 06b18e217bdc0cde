/*
 * Claims an advisory flock on a lock file of its own and records the holder's process id in it.
 * Take keeps the descriptor open for the lock's whole life, and the destructor's close releases
 * the lock. Holder opens the file separately, so a monitor that was refused can name the process
 * that holds the lock.
 */
#include "writer_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "state_paths.h"

namespace kestrin::history {

WriterLock::~WriterLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

WriterLock::Claim WriterLock::Take(std::string& error)
{
    if (fd_ >= 0)
        return Claim::Held;
    if (!MakeParentFolders(path_, error))
        return Claim::Failed;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create lock file " + path_ + ": " + std::strerror(errno);
        return Claim::Failed;
    }
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK; that is reported as
    // HeldElsewhere and leaves error untouched, while other errors fill it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held)
            error = "cannot lock " + path_ + ": " + std::strerror(errno);
        ::close(fd);
        return held ? Claim::HeldElsewhere : Claim::Failed;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The file is truncated first so a shorter id does not keep the tail of a longer one; a failed
    // write still leaves the lock held.
    if (::ftruncate(fd, 0) == 0)
        [[maybe_unused]] ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    fd_ = fd;
    return Claim::Held;
}

std::string WriterLock::Holder() const
{
    char buffer[32] = {};
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // At most 31 bytes are read, leaving the zero terminator in place; trailing line ends are then
    // stripped.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    std::string holder = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r'))
        holder.pop_back();
    return holder;
}

}  // namespace kestrin::history
