/*
 * Reads, checks, writes and removes the small flag file that lets a power-off of this boot go
 * ahead. ReadFlag opens the path without following a symbolic link and accepts only a regular file
 * of at most 256 bytes. CheckFlag then checks who could have written it (SafelyPlaced), parses its
 * text (ParseFlag), and compares its boot id and written time with a FlagCheck taken now.
 * WriteFlag runs CheckFlag first so that it never replaces a file that is not a flag, then writes
 * a ".new" file beside it and renames it into place. RemoveFlag unlinks only content that parses
 * as a flag of any boot.
 */
#include "power_flag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::policy {

namespace {

// The header ends in "boot " so that the boot id follows on the same line; FlagContent writes this
// exact prefix and ParseFlag requires it.
constexpr std::string_view kHeader = "Kestrin kill-power flag\nboot ";
constexpr std::string_view kWritten = "written ";
// A file larger than this many bytes is refused as Foreign before anything is read from it.
constexpr size_t kLongestFlag = 256;

std::string Errno(int e) { return std::strerror(e); }

// The file's bytes, refusing anything that is not a small regular file (a symlink could point
// the check, or a removal, at another file).
FlagState ReadFlag(const std::string& path, std::string& content, std::string* detail, struct stat* info = nullptr)
{
    // O_NOFOLLOW makes open fail with ELOOP when the path is a symbolic link, reported below as
    // Foreign; O_NONBLOCK keeps a FIFO at the path from blocking the open, and the S_ISREG test
    // below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is the ordinary no-flag case and sets no detail.
        if (errno == ENOENT)
            return FlagState::Absent;
        if (detail)
            *detail = errno == ELOOP ? "it is a symbolic link" : Errno(errno);
        return errno == ELOOP ? FlagState::Foreign : FlagState::Unreadable;
    }
    struct stat st {};
    // fstat on the open descriptor examines the same file that is read next, not whatever the path
    // names by then.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kLongestFlag)) {
        ::close(fd);
        if (detail)
            *detail = "it is not a small regular file";
        return FlagState::Foreign;
    }
    char buffer[kLongestFlag + 1];
    // A single read is made, and whatever it returns is taken as the whole content.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Kept before close, which may change errno.
    const int saved = errno;
    ::close(fd);
    if (n < 0) {
        if (detail)
            *detail = Errno(saved);
        return FlagState::Unreadable;
    }
    content.assign(buffer, static_cast<size_t>(n));
    // The stat is handed out only on success, so CheckFlag's placement test looks at the file
    // whose bytes it parses.
    if (info)
        *info = st;
    return FlagState::Valid;
}

struct FlagText {
    std::string bootId;
    std::optional<long long> writtenAt;  // seconds since boot; none in a flag of older versions
};

// Our text, of any boot: the header, the boot id, and the time it was written (older versions
// wrote none); nothing else.
std::optional<FlagText> ParseFlag(std::string_view content)
{
    // Example: "Kestrin kill-power flag\nboot abc\nwritten 42\n" gives bootId "abc" and writtenAt
    // 42.
    if (!content.starts_with(kHeader))
        return std::nullopt;
    content.remove_prefix(kHeader.size());
    const size_t end = content.find('\n');
    // end == 0 refuses an empty boot id; npos refuses a boot id with no newline after it.
    if (end == 0 || end == std::string_view::npos)
        return std::nullopt;
    FlagText text{std::string(content.substr(0, end)), std::nullopt};
    content.remove_prefix(end + 1);
    // The older form stops after the boot line; writtenAt stays empty, and CheckFlag calls such a
    // flag Stale.
    if (content.empty())
        return text;
    // Only one "written " line may follow: with any extra line, a newline lands inside the digits
    // and the digit test fails.
    if (!content.starts_with(kWritten) || !content.ends_with('\n'))
        return std::nullopt;
    const std::string_view digits = content.substr(kWritten.size(), content.size() - kWritten.size() - 1);
    // At most 12 digits keeps the value far below the range of long long, so stoll cannot throw
    // here; a sign, a space or an empty number is refused.
    if (digits.empty() || digits.size() > 12 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    text.writtenAt = std::stoll(std::string(digits));
    return text;
}

// Boot and age are not checked, so RemoveFlag can also remove a flag left over from an earlier
// boot.
bool OursOfAnyBoot(const std::string& content) { return ParseFlag(content).has_value(); }

std::string Octal(mode_t mode)
{
    char buffer[8];
    // Only permission and special bits are kept, so a mode of 0100664 prints as "0664".
    std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
    return buffer;
}

std::string Folder(const std::string& path)
{
    // Examples: "/var/lib/k/killpower" gives "/var/lib/k", "/killpower" gives "/", and "killpower"
    // gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UserName(uid_t uid)
{
    // getpwuid returns null for a uid with no account; then only the number is shown.
    const passwd* pw = ::getpwuid(uid);
    return "uid " + std::to_string(uid) + (pw ? " (" + std::string(pw->pw_name) + ")" : "");
}

// Anyone who could have written the flag could have planted it.
bool SafelyPlaced(const std::string& path, const struct stat& st, const std::vector<uid_t>& owners,
                  std::string* detail)
{
    // The first failed test wins: an owner outside the list, then a group or other write bit on
    // the file, then a folder writable by others; the folder is only examined when the file
    // passes.
    std::string why;
    if (std::find(owners.begin(), owners.end(), st.st_uid) == owners.end())
        why = "it is owned by " + UserName(st.st_uid) + ", not by root or the user the monitor runs as";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "it is writable by its group or by others (mode " + Octal(st.st_mode) + ")";
    else {
        const std::string folder = Folder(path);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            why = "its folder " + folder + " cannot be examined: " + Errno(errno);
        else if (dir.st_mode & S_IWOTH)
            why = "its folder " + folder + " is writable by others (mode " + Octal(dir.st_mode) + ")";
    }
    if (why.empty())
        return true;
    if (detail)
        *detail = why;
    return false;
}

}  // namespace

std::string CurrentBootId()
{
    // Returns empty when the id cannot be read; CheckFlag then judges any flag Stale and WriteFlag
    // refuses to write.
    std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (!f)
        return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    std::string id = read ? line : "";
    // The id is read with its line end, which is stripped so that it compares equal to the id
    // stored in a flag.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return id;
}

std::chrono::seconds SinceBoot()
{
    // CLOCK_BOOTTIME also counts time spent suspended; the fraction of a second is dropped.
    timespec ts {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec);
}

std::string FlagContent(const std::string& bootId, std::chrono::seconds writtenAt)
{
    // Example: FlagContent("abc", 42s) gives "Kestrin kill-power flag\nboot abc\nwritten 42\n",
    // which ParseFlag reads back whole.
    return std::string(kHeader) + bootId + "\n" + std::string(kWritten) + std::to_string(writtenAt.count()) + "\n";
}

std::string FlagContent(const std::string& bootId) { return FlagContent(bootId, SinceBoot()); }

FlagCheck ThisBootsCheck()
{
    // The owners start as root (uid 0) and the effective uid; a repeat is harmless because
    // SafelyPlaced only searches the list.
    FlagCheck check{CurrentBootId(), SinceBoot(), {0, ::geteuid()}};
    // When kServiceUser has no account, only the two owners above remain.
    if (const passwd* pw = ::getpwnam(kServiceUser))
        check.owners.push_back(pw->pw_uid);
    return check;
}

std::string FlagPath(const std::string& configured)
{
    // "none" turns the flag off even when STATE_DIRECTORY is set, and any other configured path
    // takes priority over it.
    if (configured == "none")
        return {};
    if (!configured.empty())
        return configured;
    const char* state = std::getenv("STATE_DIRECTORY");
    if (!state || !*state)
        return {};
    // systemd passes every state directory of the unit, separated by colons; the first is ours.
    std::string dir(state);
    // Example: "/var/lib/a:/var/lib/b" gives "/var/lib/a/killpower"; with no colon, find returns
    // npos and substr keeps the whole string.
    dir = dir.substr(0, dir.find(':'));
    return dir + "/killpower";
}

FlagState CheckFlag(const std::string& path, const FlagCheck& check, std::string* detail)
{
    std::string content;
    struct stat st {};
    // The order is read, then placement, then text, then boot and age; so a file with the right
    // text but the wrong owner is Unsafe, not Valid.
    const FlagState read = ReadFlag(path, content, detail, &st);
    if (read != FlagState::Valid)
        return read;
    if (!SafelyPlaced(path, st, check.owners, detail))
        return FlagState::Unsafe;
    const auto text = ParseFlag(content);
    if (!text) {
        if (detail)
            *detail = "it does not hold Kestrin's flag text";
        return FlagState::Foreign;
    }
    const auto stale = [detail](const std::string& why) {
        if (detail)
            *detail = why;
        return FlagState::Stale;
    };
    // With no boot id to compare against, no flag can be shown to belong to this boot.
    if (check.bootId.empty() || text->bootId != check.bootId)
        return stale("it was written during an earlier boot");
    if (!text->writtenAt)
        return stale("it carries no time, so its age is unknown");
    const std::chrono::seconds at(*text->writtenAt);
    if (at > check.now)
        return stale("it claims to have been written " + std::to_string((at - check.now).count()) + " s from now");
    // Example: a flag written at 100 s and checked at 800 s is 700 s old, more than the 600 s
    // lifetime, so it is Stale; checked at 650 s it is 550 s old and Valid.
    if (check.now - at > kFlagLifetime)
        return stale("it was written " + std::to_string((check.now - at).count()) + " s ago, longer than a power-off " +
                     "takes (" + std::to_string(kFlagLifetime.count()) + " s): the host stayed up");
    return FlagState::Valid;
}

FlagState CheckFlag(const std::string& path, const std::string& bootId, std::string* detail)
{
    // Only the boot id is replaced; now and the owners still come from ThisBootsCheck.
    FlagCheck check = ThisBootsCheck();
    check.bootId = bootId;
    return CheckFlag(path, check, detail);
}

bool WriteFlag(const std::string& path, const std::string& bootId, std::string* error)
{
    // Unlike detail in CheckFlag, error is written without a null test here, so callers must pass
    // one.
    if (bootId.empty()) {
        *error = "the boot id cannot be read, so the flag could not be told from a stale one";
        return false;
    }
    std::string detail;
    // Absent, Stale and Valid all let the write go ahead, so a flag of ours, current or old, is
    // replaced.
    const FlagState now = CheckFlag(path, bootId, &detail);
    if (now == FlagState::Foreign || now == FlagState::Unreadable || now == FlagState::Unsafe) {
        *error = path + " is there and is not Kestrin's flag (" + detail + "); left alone";
        return false;
    }
    // --kill-power would refuse it there: better said now than found out at the power-off.
    const std::string folder = Folder(path);
    struct stat dir {};
    // This repeats SafelyPlaced's folder test; when stat fails, the write goes ahead and the open
    // below reports the error.
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_IWOTH)) {
        *error = "its folder " + folder + " is writable by others (mode " + Octal(dir.st_mode) +
                 "), so --kill-power would not trust a flag there; choose a folder only root or the monitor's user "
                 "may write";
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
    // Whatever the umask, never writable by anyone but its owner: --kill-power refuses it then.
    ::fchmod(fd, 0644);
    const std::string content = FlagContent(bootId);
    // fsync comes before rename, so the text is on disk before the flag's name points at it.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd) == 0;
    // This is the errno of the failed write or fsync; when both succeeded, the errno of rename is
    // reported instead.
    const int saved = errno;
    ::close(fd);
    // The temporary file sits in the same folder, so rename replaces the flag in one step.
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
    // No stat is asked for: removal checks only that the text is a flag, not who owns it.
    const FlagState read = ReadFlag(path, content, &detail);
    if (read == FlagState::Absent)
        return true;
    // When the file is readable but its text is not a flag, ReadFlag left detail empty, hence
    // "other content".
    if (read != FlagState::Valid || !OursOfAnyBoot(content)) {
        *error = path + " is not Kestrin's flag (" + (detail.empty() ? "other content" : detail) + "); left alone";
        return false;
    }
    // ENOENT counts as success: a flag that vanished between the read and the unlink is gone, as
    // wanted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove " + path + ": " + Errno(errno);
        return false;
    }
    return true;
}

}  // namespace kestrin::policy
