/*
 * Finds the TLS module's one entry point through PrivateModuleEntry and calls it with the
 * certificate and key paths, turning either failure into a message in *error. Nothing here does
 * TLS itself; the context it returns makes each connection's stream.
 */
#include "nut_tls.h"

#include "core/private_module.h"

namespace kestrin::nut {

namespace {

constexpr const char* kModuleName = "libkestrin_nut_tls.so";
#ifdef KESTRIN_NUT_TLS_BUILD_DIR
constexpr const char* kBuildDir = KESTRIN_NUT_TLS_BUILD_DIR;
#else
constexpr const char* kBuildDir = nullptr;
#endif

}  // namespace

std::unique_ptr<NutTlsContext> LoadNutTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  using Create = NutTlsContext* (*)(const char*, const char*, char*, std::size_t);
  std::string why;
  auto create = reinterpret_cast<Create>(PrivateModuleEntry(kModuleName, kBuildDir, "kestrin_nut_tls_create", &why));
  if (!create) {
    *error = "STARTTLS needs the TLS module " + std::string(kModuleName) + " (built with libssl-dev), and it " + why;
    return nullptr;
  }
  // The module writes its failure message here, bounded by sizeof; zero-filled so that a buffer it
  // leaves untouched reads as an empty message.
  char message[512] = {};
  std::unique_ptr<NutTlsContext> ctx(create(certFile.c_str(), keyFile.c_str(), message, sizeof message));
  if (!ctx) *error = message;
  return ctx;
}

}  // namespace kestrin::nut
