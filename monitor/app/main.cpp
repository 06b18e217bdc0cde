// kestrin: watches one three-phase UPS on a serial line.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "headless.h"
#include "options.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = kestrin::ParseOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "kestrin: %s\n", error->c_str());
        return 2;
    }
    const kestrin::Options& options = std::get<kestrin::Options>(parsed);
    if (options.Has("--help")) {
        std::fputs(kestrin::Usage().c_str(), stdout);
        return 0;
    }
    if (!options.Has("--headless"))
        std::fprintf(stderr, "kestrin: this build has no window yet; running headless\n");
    QCoreApplication app(argc, argv);
    return kestrin::RunHeadless(options);
}
