// Renders the history chart of a range to a PNG without a screen; the README's picture is made
// with it. Not installed.
//   history_chart_png HISTORY FROM TO OUT.png [WIDTH HEIGHT]
#include <QApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <cstdio>
#include <string>

#include "history/time_text.h"
#include "history_window.h"

int main(int argc, char** argv)
{
    // Four arguments, or six with a size. argc also counts the program name, so it must be 5 or 7,
    // and any other count exits with 2.
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: history_chart_png HISTORY FROM TO OUT.png [WIDTH HEIGHT]\n  FROM, TO: %s\n",
                     kestrin::history::kAcceptedTimes);
        return 2;
    }
    // The variable is set only when it is unset, so a display can still be chosen from the
    // environment. offscreen lets QApplication start with no screen at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto from = kestrin::history::ParseTimeText(argv[2], now);
    const auto to = kestrin::history::ParseTimeText(argv[3], now);
    // A range whose start is not before its end is refused in the same way as an unparsable time,
    // also with exit code 2.
    if (!from || !to || *from >= *to) {
        std::fprintf(stderr, "history_chart_png: bad range '%s' to '%s'; accepted: %s\n", argv[2], argv[3],
                     kestrin::history::kAcceptedTimes);
        return 2;
    }
    kestrin::HistoryWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(argc == 7 ? std::stoi(argv[5]) : 1000, argc == 7 ? std::stoi(argv[6]) : 560);
    window.show();
    window.ShowRange(*from, *to);
    QDeadlineTimer deadline(30000);
    // Events are polled for up to 30 seconds, 20 ms at a time, until at least one load has
    // finished. The check below exits with 1 if none did.
    while (window.LoadsDone() == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    if (window.LoadsDone() == 0 || !window.grab().save(QString::fromLocal8Bit(argv[4]), "PNG")) {
        std::fprintf(stderr, "history_chart_png: no picture written\n");
        return 1;
    }
    std::printf("%s: %zu rows\n", argv[4], window.Shown().rows);
    return 0;
}
