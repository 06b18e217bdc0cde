#pragma once

#include <string>

namespace kestrin {

// Replaces this process with the window program installed beside it, with the same arguments.
// Returns only when that fails, with the reason.
std::string ExecWindowProgram(const char* name, char** argv);

} // namespace kestrin
