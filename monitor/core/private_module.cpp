/*
 * Looks for a private module first in lib/kestrin relative to the running executable, then in the
 * build folder. The first readable candidate is loaded and its entry symbol returned; otherwise a
 * reason is written to `why`.
 */
#include "private_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace kestrin {

namespace {

std::string OwnFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<std::size_t>(n));
    // For example, /opt/k/bin/kestrin gives /opt/k/bin, so the module is sought in
    // /opt/k/bin/../lib/kestrin.
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

void* PrivateModuleEntry(const std::string& fileName, const char* buildDir, const char* entry, std::string* why)
{
    std::vector<std::string> paths;
    if (const std::string own = OwnFolder(); !own.empty())
        paths.push_back(own + "/../lib/kestrin/" + fileName);
    if (buildDir && *buildDir)
        paths.push_back(std::string(buildDir) + "/" + fileName);
    std::string tried;
    for (const std::string& path : paths) {
        // An unreadable candidate is skipped without a note, so when none is readable the reason
        // is "is not installed".
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        // Never closed: the code of every session it serves lives in it.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            tried += std::string(tried.empty() ? "" : "; ") + ::dlerror();
            continue;
        }
        // A module that loads but lacks the entry ends the search; the build folder is not tried
        // after it.
        if (void* symbol = ::dlsym(module, entry))
            return symbol;
        *why = "is not Kestrin's module (" + path + " has no " + entry + ")";
        return nullptr;
    }
    *why = tried.empty() ? std::string("is not installed") : "did not load: " + tried;
    return nullptr;
}

}  // namespace kestrin
