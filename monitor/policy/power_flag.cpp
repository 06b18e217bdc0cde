#include "power_flag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::policy {

namespace {

constexpr const char* kHeader = "Kestrin kill-power flag\nboot ";
constexpr size_t kLongestFlag = 256;

std::string Errno(int e) { return std::strerror(e); }

// The file's bytes, refusing anything that is not a small regular file (a symlink could point
// the check, or a removal, at another file).
FlagState ReadFlag(const std::string& path, std::string& content, std::string* detail)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return FlagState::Absent;
        if (detail)
            *detail = errno == ELOOP ? "it is a symbolic link" : Errno(errno);
        return errno == ELOOP ? FlagState::Foreign : FlagState::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kLongestFlag)) {
        ::close(fd);
        if (detail)
            *detail = "it is not a small regular file";
        return FlagState::Foreign;
    }
    char buffer[kLongestFlag + 1];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const int saved = errno;
    ::close(fd);
    if (n < 0) {
        if (detail)
            *detail = Errno(saved);
        return FlagState::Unreadable;
    }
    content.assign(buffer, static_cast<size_t>(n));
    return FlagState::Valid;
}

bool OursOfAnyBoot(const std::string& content)
{
    const std::string header = kHeader;
    return content.size() > header.size() + 1 && content.compare(0, header.size(), header) == 0 &&
           content.back() == '\n' && content.find('\n', header.size()) == content.size() - 1;
}

}  // namespace

std::string CurrentBootId()
{
    std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (!f)
        return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    std::string id = read ? line : "";
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return id;
}

std::string FlagContent(const std::string& bootId) { return std::string(kHeader) + bootId + "\n"; }

std::string FlagPath(const std::string& configured)
{
    if (configured == "none")
        return {};
    if (!configured.empty())
        return configured;
    const char* state = std::getenv("STATE_DIRECTORY");
    if (!state || !*state)
        return {};
    // systemd passes every state directory of the unit, separated by colons; the first is ours.
    std::string dir(state);
    dir = dir.substr(0, dir.find(':'));
    return dir + "/killpower";
}

FlagState CheckFlag(const std::string& path, const std::string& bootId, std::string* detail)
{
    std::string content;
    const FlagState read = ReadFlag(path, content, detail);
    if (read != FlagState::Valid)
        return read;
    if (!OursOfAnyBoot(content)) {
        if (detail)
            *detail = "it does not hold Kestrin's flag text";
        return FlagState::Foreign;
    }
    if (bootId.empty() || content != FlagContent(bootId)) {
        if (detail)
            *detail = "it was written during an earlier boot";
        return FlagState::Stale;
    }
    return FlagState::Valid;
}

bool WriteFlag(const std::string& path, const std::string& bootId, std::string* error)
{
    if (bootId.empty()) {
        *error = "the boot id cannot be read, so the flag could not be told from a stale one";
        return false;
    }
    std::string detail;
    const FlagState now = CheckFlag(path, bootId, &detail);
    if (now == FlagState::Foreign || now == FlagState::Unreadable) {
        *error = path + " is there and is not Kestrin's flag (" + detail + "); left alone";
        return false;
    }
    // Written beside it and renamed over it, so the power-off never finds half a flag.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + temporary + ": " + Errno(errno);
        return false;
    }
    const std::string content = FlagContent(bootId);
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + Errno(written ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool RemoveFlag(const std::string& path, std::string* error)
{
    std::string content, detail;
    const FlagState read = ReadFlag(path, content, &detail);
    if (read == FlagState::Absent)
        return true;
    if (read != FlagState::Valid || !OursOfAnyBoot(content)) {
        *error = path + " is not Kestrin's flag (" + (detail.empty() ? "other content" : detail) + "); left alone";
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove " + path + ": " + Errno(errno);
        return false;
    }
    return true;
}

}  // namespace kestrin::policy
