// kestrin: watches one three-phase UPS on a serial line.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "attachments.h"
#include "config_file.h"
#include "headless.h"
#include "options.h"
#include "ups_sections.h"
#include "kill_power.h"
#ifdef KESTRIN_HAVE_NUT
#include "nut_attach.h"
#endif
#ifdef KESTRIN_HAVE_WINDOW
#include "window/run_window.h"
#elif defined(KESTRIN_WINDOW_PROGRAM)
#include "display_available.h"
#include "window_program.h"
#endif
#ifdef KESTRIN_HAVE_HISTORY
#include "history/history_export.h"
#include <chrono>
#endif

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef KESTRIN_HAVE_HISTORY
    // A subcommand with flags of its own; it reads the database only and needs no display.
    if (!args.empty() && args.front() == "history") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return kestrin::history::RunHistoryCommand(
            {args.begin() + 1, args.end()}, stdout, stderr,
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
            [](const std::string& file, std::string& path, std::string& error) {
                kestrin::Options settings;
                if (!file.empty())
                    settings.Set("--config", file);
                if (auto problem = kestrin::ApplyConfigFile(settings, true)) {
                    error = *problem;
                    return false;
                }
                path = settings.Value("--history");
                return true;
            });
    }
#endif
    auto parsed = kestrin::ParseOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "kestrin: %s\n", error->c_str());
        return 2;
    }
    kestrin::Options& options = std::get<kestrin::Options>(parsed);
    if (options.Has("--help")) {
        std::fputs(kestrin::Usage().c_str(), stdout);
        return 0;
    }
    // A desktop user's own settings apply to the window; a service names its file.
    const bool userSettings = !options.Has("--headless") && !options.Has("--hash-password");
    if (auto error = kestrin::ApplyConfigFile(options, userSettings)) {
        std::fprintf(stderr, "kestrin: %s\n", error->c_str());
        return 2;
    }
    // Which UPS (or UPSes) the settings name; a mistake found only now stops the start too.
    auto listed = kestrin::UpsList(options);
    if (auto* error = std::get_if<std::string>(&listed)) {
        std::fprintf(stderr, "kestrin: %s\n", error->c_str());
        return 2;
    }
    const auto& ups = std::get<std::vector<kestrin::UpsSettings>>(listed);
    // Runs at the very end of a power-off: no window, no event loop, no attachments.
    if (options.Has("--kill-power")) {
        // Several UPSes leave no flag: switching one off after the halt would cut, or not cut,
        // whatever else the others feed.
        if (ups.size() > 1) {
            std::fprintf(stderr, "kestrin: the settings name several UPSes, whose host shutdown leaves no "
                                 "power-race flag; nothing sent\n");
            return 3;
        }
        return kestrin::policy::RunKillPower(kestrin::PolicyFlagsFrom(ups.front().options), stderr);
    }
#ifdef KESTRIN_HAVE_NUT
    if (options.Has("--hash-password"))
        return kestrin::nut::RunHashPassword(options.Value("--nut-users"), stdin, stdout, stderr);
#endif
    const kestrin::AttachHook attach = kestrin::AttachAll();
#ifdef KESTRIN_HAVE_WINDOW
    if (!options.Has("--headless") && (options.Has("--screenshot") || kestrin::DisplayAvailable())) {
        // Several UPSes open on their overview; one is shown as it always was.
        return kestrin::RunWindow(argc, argv, options, attach,
                                  kestrin::AttachAllOfSeveral());
    }
    if (!options.Has("--headless"))
        std::fprintf(stderr, "kestrin: no display; running headless\n");
#elif defined(KESTRIN_WINDOW_PROGRAM)
    // The window and its libraries are a program of their own, so that a monitor without one
    // never maps Qt Widgets; it takes this process over with the same arguments.
    if (!options.Has("--headless") && (options.Has("--screenshot") || kestrin::DisplayAvailable())) {
        const std::string why = kestrin::ExecWindowProgram(KESTRIN_WINDOW_PROGRAM, argv);
        if (options.Has("--screenshot")) {
            std::fprintf(stderr, "kestrin: %s\n", why.c_str());
            return 1;
        }
        std::fprintf(stderr, "kestrin: %s; running headless\n", why.c_str());
    } else if (!options.Has("--headless")) {
        std::fprintf(stderr, "kestrin: no display; running headless\n");
    }
#else
    if (!options.Has("--headless"))
        std::fprintf(stderr, "kestrin: this build has no window yet; running headless\n");
#endif
    kestrin::PrepareHeadlessProcess();
    QCoreApplication app(argc, argv);
    kestrin::FinishHeadlessPreparation();
    return kestrin::RunHeadless(options, attach, kestrin::AttachAllOfSeveral());
}
