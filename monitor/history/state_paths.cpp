/*
 * Works out default file paths. A service folder set by systemd (LOGS_DIRECTORY or
 * STATE_DIRECTORY) is used first; otherwise the path falls back to the user's XDG state folder
 * under kestrin. MakeParentFolders creates any folders missing from a file path before that file
 * is opened.
 */
#include "state_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kestrin::history {

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// systemd may list several folders separated by colons; the first is ours.
std::string FirstOf(const std::string& list)
{
    // Without a colon, find returns npos and the whole value is kept; "/var/lib/a:/var/lib/b"
    // gives "/var/lib/a".
    return list.substr(0, list.find(':'));
}

std::string UserStateFolder()
{
    std::string base = Env("XDG_STATE_HOME");
    // A relative value is invalid by the XDG rules and would depend on the working folder.
    if (base.empty() || base[0] != '/')
        base = Env("HOME") + "/.local/state";
    return base + "/kestrin";
}

std::string In(const char* serviceVariable, const char* name)
{
    const std::string service = FirstOf(Env(serviceVariable));
    // With STATE_DIRECTORY=/var/lib/kestrin this gives "/var/lib/kestrin/history.sqlite".
    return (service.empty() ? UserStateFolder() : service) + "/" + name;
}

}  // namespace

std::string DefaultEventLogPath() { return In("LOGS_DIRECTORY", "events.log"); }
std::string DefaultHistoryPath() { return In("STATE_DIRECTORY", "history.sqlite"); }

bool MakeParentFolders(const std::string& file, std::string& error)
{
    const size_t slash = file.rfind('/');
    // A bare file name or a file directly under / has no parent folder to create.
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = file.substr(0, slash);
    // Each prefix that ends before a '/' is checked, plus the whole folder. For "/a/b/h.sqlite",
    // "/a" is checked and then "/a/b"; starting at 1 skips the root.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = part + " is not a folder";
                return false;
            }
            continue;
        }
        // EEXIST is accepted because another process may create the folder between stat and mkdir.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace kestrin::history
