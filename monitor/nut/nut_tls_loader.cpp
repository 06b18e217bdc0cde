#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "nut_tls.h"

namespace kestrin::nut {

namespace {

constexpr const char* kModuleName = "libkestrin_nut_tls.so";

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// Installed beside the program's other private modules; in a build tree, where it was built.
std::vector<std::string> Candidates() {
  std::vector<std::string> paths;
  const std::string own = OwnFolder();
  if (!own.empty()) paths.push_back(own + "/../lib/kestrin/" + kModuleName);
#ifdef KESTRIN_NUT_TLS_BUILD_DIR
  paths.push_back(std::string(KESTRIN_NUT_TLS_BUILD_DIR) + "/" + kModuleName);
#endif
  return paths;
}

}  // namespace

std::unique_ptr<NutTlsContext> LoadNutTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  using Create = NutTlsContext* (*)(const char*, const char*, char*, std::size_t);
  void* module = nullptr;
  std::string tried;
  for (const std::string& path : Candidates()) {
    if (access(path.c_str(), R_OK) != 0) continue;
    // Kept loaded for the life of the process: every stream's code lives in it.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    tried += std::string(tried.empty() ? "" : "; ") + dlerror();
  }
  if (!module) {
    *error = "STARTTLS needs the TLS module " + std::string(kModuleName) + " (built with libssl-dev), and it " +
             (tried.empty() ? std::string("is not installed") : "did not load: " + tried);
    return nullptr;
  }
  auto create = reinterpret_cast<Create>(dlsym(module, "kestrin_nut_tls_create"));
  if (!create) {
    *error = std::string(kModuleName) + " is not Kestrin's TLS module";
    return nullptr;
  }
  char message[512] = {};
  std::unique_ptr<NutTlsContext> ctx(create(certFile.c_str(), keyFile.c_str(), message, sizeof message));
  if (!ctx) *error = message;
  return ctx;
}

}  // namespace kestrin::nut
