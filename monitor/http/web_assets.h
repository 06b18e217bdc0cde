#pragma once
#include <string>

namespace kestrin::http {

// Where the built dashboard lives when no flag names it: installed, under the program's own
// prefix (../share/kestrin/web); in a build tree, beside the program.
std::string DefaultWebDir();

}  // namespace kestrin::http
