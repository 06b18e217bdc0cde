#include "event_log_attach.h"

#include <QObject>

#include <charconv>
#include <cstdio>

#include "core/monitor_driver.h"
#include "event_file.h"
#include "operator_notice.h"
#include "state_paths.h"

namespace kestrin::history {

namespace {

// Lives as long as the driver, as its child.
class EventLogAttachment : public QObject {
public:
    EventLogAttachment(MonitorDriver& driver, EventFile::Settings settings)
        : QObject(&driver),
          file_(std::move(settings), [&driver](const std::string& text) { TellOperator(driver, text); })
    {
        setObjectName(QStringLiteral("event-log"));
    }
    EventFile& File() { return file_; }

private:
    EventFile file_;
};

}  // namespace

bool AttachEventLog(MonitorDriver& driver, const EventLogFlags& flags)
{
    if (flags.conflicting) {
        std::fprintf(stderr, "kestrin: --event-log and --no-event-log exclude each other\n");
        return false;
    }
    if (flags.off)
        return true;
    EventFile::Settings settings;
    settings.path = flags.path.empty() ? DefaultEventLogPath() : flags.path;
    if (!flags.rotateKiB.empty()) {
        uint64_t kib = 0;
        const char* end = flags.rotateKiB.data() + flags.rotateKiB.size();
        auto [p, ec] = std::from_chars(flags.rotateKiB.data(), end, kib);
        if (ec != std::errc() || p != end || kib < 1 || kib > 1024 * 1024) {
            std::fprintf(stderr,
                         "kestrin: --event-log-rotate-kib takes whole KiB from 1 to 1048576, not '%s'\n",
                         flags.rotateKiB.c_str());
            return false;
        }
        settings.rotateBytes = kib * 1024;
    }
    auto* attachment = new EventLogAttachment(driver, std::move(settings));
    if (!attachment->File().Open())
        return true;  // another monitor writes it; this one runs on without
    CoreListener observer;
    observer.logLine = [file = &attachment->File()](const std::string& line) { file->Append(line); };
    driver.Core().addObserver(std::move(observer));
    return true;
}

}  // namespace kestrin::history
