#include "http_tls.h"

#include "core/private_module.h"

namespace kestrin::http {

namespace {

// The module's file name, looked up by PrivateModuleEntry together with kBuildDir.
constexpr const char* kModuleName = "libkestrin_http_tls.so";
#ifdef KESTRIN_HTTP_TLS_BUILD_DIR
// Passed to PrivateModuleEntry with the name; it is null when the build defines no
// KESTRIN_HTTP_TLS_BUILD_DIR.
constexpr const char* kBuildDir = KESTRIN_HTTP_TLS_BUILD_DIR;
#else
constexpr const char* kBuildDir = nullptr;
#endif

}  // namespace

std::unique_ptr<HttpTlsFront> LoadHttpTls(const std::string& certFile, const std::string& keyFile,
                                          const HttpTlsLimits& limits, std::string* error)
{
    using Create = HttpTlsFront* (*)(const char*, const char*, const HttpTlsLimits*, char*, std::size_t);
    std::string why;
    // Create has to match kestrin_http_tls_create's declared signature exactly, because the symbol
    // is called through this cast.
    auto create = reinterpret_cast<Create>(PrivateModuleEntry(kModuleName, kBuildDir, "kestrin_http_tls_create", &why));
    if (!create) {
        *error = "HTTPS needs the TLS module " + std::string(kModuleName) + " (built with libssl-dev), and it " + why;
        return nullptr;
    }
    // The buffer is zeroed, so it reads as an empty string if the module writes nothing, and its
    // size goes along so the module bounds what it writes.
    char message[512] = {};
    std::unique_ptr<HttpTlsFront> front(create(certFile.c_str(), keyFile.c_str(), &limits, message, sizeof message));
    if (!front)
        *error = message;
    return front;
}

}  // namespace kestrin::http
