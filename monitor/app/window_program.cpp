#include "window_program.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace kestrin {

std::string ExecWindowProgram(const char* name, char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::string("cannot find this program's folder: ") + std::strerror(errno);
    self[length] = '\0';
    std::string path(self);
    path.erase(path.rfind('/') + 1);
    path += name;
    // argv[0] stays as the user gave it: the window keeps the program's name for its settings.
    execv(path.c_str(), argv);
    return "cannot start the window program " + path + ": " + std::strerror(errno);
}

} // namespace kestrin
