/*
 * Hangs the on-disk event log off one or several monitor drivers, as the command-line flags say.
 * SettingsFrom checks the flags and builds the file's settings; each AttachEventLog then makes the
 * EventFile, claims it with Open, and only once the claim holds adds a core observer whose logLine
 * appends every line. With one driver, a QObject child of the driver owns the file. With several,
 * a shared pointer held by every observer owns it, and its notices go to the first driver while
 * that driver lives, else to stderr.
 */
#include "event_log_attach.h"

#include <QObject>
#include <QPointer>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/monitor_driver.h"
#include "event_file.h"
#include "operator_notice.h"
#include "state_paths.h"

namespace kestrin::history {

namespace {

// Lives as long as the driver, as its child.
class EventLogAttachment : public QObject {
public:
    // The notice reaches the driver through a reference, and the driver, as parent, outlives this
    // object.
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

namespace {

// The file's settings from the flags; none when it is off or the flags are wrong (`ok` says which).
std::optional<EventFile::Settings> SettingsFrom(const EventLogFlags& flags, bool& ok)
{
    ok = true;
    if (flags.conflicting) {
        std::fprintf(stderr, "kestrin: --event-log and --no-event-log exclude each other\n");
        ok = false;
        return std::nullopt;
    }
    if (flags.off)
        return std::nullopt;
    EventFile::Settings settings;
    settings.path = flags.path.empty() ? DefaultEventLogPath() : flags.path;
    if (!flags.rotateKiB.empty()) {
        uint64_t kib = 0;
        const char* end = flags.rotateKiB.data() + flags.rotateKiB.size();
        auto [p, ec] = std::from_chars(flags.rotateKiB.data(), end, kib);
        // from_chars takes no trailing text, so "64" gives 65536 bytes while "64k" is refused; the
        // top, 1048576 KiB, is 1 GiB.
        if (ec != std::errc() || p != end || kib < 1 || kib > 1024 * 1024) {
            std::fprintf(stderr,
                         "kestrin: --event-log-rotate-kib takes whole KiB from 1 to 1048576, not '%s'\n",
                         flags.rotateKiB.c_str());
            ok = false;
            return std::nullopt;
        }
        settings.rotateBytes = kib * 1024;
    }
    return settings;
}

}  // namespace

bool AttachEventLog(MonitorDriver& driver, const EventLogFlags& flags)
{
    bool ok = true;
    std::optional<EventFile::Settings> settings = SettingsFrom(flags, ok);
    // No settings: with ok true the log is off, with ok false the flags were wrong.
    if (!settings)
        return ok;
    auto* attachment = new EventLogAttachment(driver, std::move(*settings));
    // The attachment stays as the driver's child even when the claim fails.
    if (!attachment->File().Open())
        return true;  // another monitor writes it; this one runs on without
    CoreListener observer;
    // The pointer refers to the file inside the attachment, which lives as long as the driver.
    observer.logLine = [file = &attachment->File()](const std::string& line) { file->Append(line); };
    driver.Core().addObserver(std::move(observer));
    return true;
}

bool AttachEventLog(const std::vector<MonitorDriver*>& drivers, const std::vector<std::string>& names,
                    const EventLogFlags& flags)
{
    bool ok = true;
    std::optional<EventFile::Settings> settings = SettingsFrom(flags, ok);
    if (!settings || drivers.empty())
        return ok;
    // Held by every UPS's observer, so it lives as long as the last core that may log.
    QPointer<MonitorDriver> first(drivers.front());
    auto file = std::make_shared<EventFile>(std::move(*settings), [first](const std::string& text) {
        if (first)
            TellOperator(*first, text);
        else
            std::fprintf(stderr, "kestrin: %s\n", text.c_str());
    });
    if (!file->Open())
        return true;
    for (size_t i = 0; i < drivers.size(); ++i) {
        CoreListener observer;
        // Each observer carries its own UPS's name, put before every line by NamedLine; names are
        // taken by the driver's index.
        observer.logLine = [file, name = names[i]](const std::string& line) { file->Append(NamedLine(name, line)); };
        drivers[i]->Core().addObserver(std::move(observer));
    }
    return true;
}

}  // namespace kestrin::history
