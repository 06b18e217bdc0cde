/*
 * Finds the NUT client's create function in a module loaded at run time and wraps the source it
 * returns. On failure the caller gets null and a message naming the module and the loader's
 * reason.
 */
#include "nut_source_loader.h"

#include "core/private_module.h"

namespace kestrin::nutsource {

namespace {

constexpr const char* kModuleName = "libkestrin_nut_client.so";
#ifdef KESTRIN_NUT_CLIENT_BUILD_DIR
constexpr const char* kBuildDir = KESTRIN_NUT_CLIENT_BUILD_DIR;
#else
constexpr const char* kBuildDir = nullptr;
#endif

}  // namespace

std::unique_ptr<ReadingSource> LoadNutSource(const NutSettings& settings, std::string* error)
{
    using Create = ReadingSource* (*)(const NutSettings*);
    std::string why;
    // kBuildDir is null unless the build defines KESTRIN_NUT_CLIENT_BUILD_DIR.
    auto create = reinterpret_cast<Create>(PrivateModuleEntry(kModuleName, kBuildDir, "kestrin_nut_source_create", &why));
    if (!create) {
        *error = "--nut needs the module " + std::string(kModuleName) + ", which " + why;
        return nullptr;
    }
    return std::unique_ptr<ReadingSource>(create(&settings));
}

}  // namespace kestrin::nutsource
