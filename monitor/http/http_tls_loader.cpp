#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "http_tls.h"

namespace kestrin::http {

namespace {

constexpr const char* kModuleName = "libkestrin_http_tls.so";

std::string OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// Installed beside the program's other private modules; in a build tree, where it was built.
std::vector<std::string> Candidates()
{
    std::vector<std::string> paths;
    const std::string own = OwnFolder();
    if (!own.empty())
        paths.push_back(own + "/../lib/kestrin/" + kModuleName);
#ifdef KESTRIN_HTTP_TLS_BUILD_DIR
    paths.push_back(std::string(KESTRIN_HTTP_TLS_BUILD_DIR) + "/" + kModuleName);
#endif
    return paths;
}

}  // namespace

std::unique_ptr<HttpTlsFront> LoadHttpTls(const std::string& certFile, const std::string& keyFile,
                                          const HttpTlsLimits& limits, std::string* error)
{
    using Create = HttpTlsFront* (*)(const char*, const char*, const HttpTlsLimits*, char*, std::size_t);
    void* module = nullptr;
    std::string tried;
    for (const std::string& path : Candidates()) {
        if (access(path.c_str(), R_OK) != 0)
            continue;
        // Kept loaded for the life of the process: every connection's code lives in it.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        tried += std::string(tried.empty() ? "" : "; ") + dlerror();
    }
    if (!module) {
        *error = "HTTPS needs the TLS module " + std::string(kModuleName) + " (built with libssl-dev), and it " +
                 (tried.empty() ? std::string("is not installed") : "did not load: " + tried);
        return nullptr;
    }
    auto create = reinterpret_cast<Create>(dlsym(module, "kestrin_http_tls_create"));
    if (!create) {
        *error = std::string(kModuleName) + " is not Kestrin's HTTPS module";
        return nullptr;
    }
    char message[512] = {};
    std::unique_ptr<HttpTlsFront> front(create(certFile.c_str(), keyFile.c_str(), &limits, message, sizeof message));
    if (!front)
        *error = message;
    return front;
}

}  // namespace kestrin::http
