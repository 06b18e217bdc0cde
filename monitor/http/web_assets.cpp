/*
 * Finds the dashboard directory: beside the running program's resolved path (or the working
 * directory if /proc/self/exe can't be read), preferring the installed data path when it holds
 * index.html.
 */
#include "web_assets.h"

#include <filesystem>

namespace kestrin::http {

std::string DefaultWebDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path dir = error ? std::filesystem::current_path() : program.parent_path();
    const std::filesystem::path installed = dir / KESTRIN_BIN_TO_DATA / "web";
    if (std::filesystem::exists(installed / "index.html", error))
        return installed.lexically_normal().string();
    return (dir / "web").lexically_normal().string();
}

}  // namespace kestrin::http
