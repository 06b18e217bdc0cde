#include "nut_source_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace kestrin::nutsource {

namespace {

constexpr const char* kModuleName = "libkestrin_nut_client.so";

std::string OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// Installed beside the program's other private modules; in a build tree, where it was built.
std::vector<std::string> Candidates()
{
    std::vector<std::string> paths;
    const std::string own = OwnFolder();
    if (!own.empty())
        paths.push_back(own + "/../lib/kestrin/" + kModuleName);
#ifdef KESTRIN_NUT_CLIENT_BUILD_DIR
    paths.push_back(std::string(KESTRIN_NUT_CLIENT_BUILD_DIR) + "/" + kModuleName);
#endif
    return paths;
}

}  // namespace

std::unique_ptr<ReadingSource> LoadNutSource(const NutSettings& settings, std::string* error)
{
    using Create = ReadingSource* (*)(const NutSettings*);
    void* module = nullptr;
    std::string tried;
    for (const std::string& path : Candidates()) {
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        // Kept loaded for the life of the process: the source's code lives in it.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        tried += std::string(tried.empty() ? "" : "; ") + ::dlerror();
    }
    if (!module) {
        *error = "--nut needs the module " + std::string(kModuleName) + ", which " +
                 (tried.empty() ? std::string("is not installed") : "did not load: " + tried);
        return nullptr;
    }
    auto create = reinterpret_cast<Create>(::dlsym(module, "kestrin_nut_source_create"));
    if (!create) {
        *error = std::string(kModuleName) + " is not Kestrin's NUT client module";
        return nullptr;
    }
    return std::unique_ptr<ReadingSource>(create(&settings));
}

}  // namespace kestrin::nutsource
