#include "history_attach.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/monitor_driver.h"
#include "core_row.h"
#include "history_writer.h"
#include "operator_notice.h"
#include "state_paths.h"

namespace kestrin::history {

namespace {

int64_t NowUtcMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool ParseWhole(const char* flag, const std::string& text, int low, int high, int& out)
{
    if (text.empty())
        return true;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    if (ec == std::errc() && p == end && out >= low && out <= high)
        return true;
    std::fprintf(stderr, "kestrin: %s takes a whole number from %d to %d, not '%s'\n", flag, low, high,
                 text.c_str());
    return false;
}

// One writer for every UPS of the process; the notices of the file go to the first UPS's
// operator.
std::shared_ptr<HistoryWriter> MakeWriter(MonitorDriver& first, HistoryWriter::Settings settings)
{
    QPointer<QObject> driverAlive(&first);
    return std::make_shared<HistoryWriter>(std::move(settings), [driverAlive](const std::string& text) {
        // From the writer's thread: the operator hears it on the monitor's own, through the
        // application, which outlives every driver and so every writer.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            std::fprintf(stderr, "kestrin: %s\n", text.c_str());
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [driverAlive, text] {
                if (driverAlive)
                    TellOperator(*driverAlive, text);
            },
            Qt::QueuedConnection);
    });
}

// Collects a row at every refresh of one UPS and hands them over a batch at a time; a child
// of the driver, so the last batch is written as the monitor ends. Each UPS batches on its own
// clock: a UPS that stops refreshing holds up no other's rows.
class HistoryAttachment : public QObject {
public:
    HistoryAttachment(MonitorDriver& driver, std::shared_ptr<HistoryWriter> writer, std::string ups,
                      int64_t batchMs)
        : QObject(&driver), core_(driver.Core()), ups_(std::move(ups)), batchMs_(batchMs), writer_(std::move(writer))
    {
        setObjectName(QStringLiteral("history"));
    }
    ~HistoryAttachment() override
    {
        if (!rows_.empty())
            writer_->Submit(ups_, std::move(rows_));
        writer_.reset();  // the last UPS's waits for the last batch
    }

    void Refreshed()
    {
        const int64_t now = NowUtcMs();
        rows_.push_back(RowFromCore(core_, now));
        if (firstMs_ < 0)
            firstMs_ = now;
        const int64_t batchMs = watched_ ? std::min(batchMs_, kWatchedBatchMs) : batchMs_;
        if (now - firstMs_ >= batchMs || now < firstMs_)
            SubmitOpenBatch();
    }

    void SetWatched(bool watched)
    {
        watched_ = watched;
        // What the chart's first read can already show.
        if (watched && !rows_.empty())
            SubmitOpenBatch();
    }

private:
    void SubmitOpenBatch()
    {
        writer_->Submit(ups_, std::exchange(rows_, {}));
        firstMs_ = -1;
    }

    MonitorCore& core_;
    std::string ups_;
    int64_t batchMs_;
    bool watched_ = false;
    int64_t firstMs_ = -1;
    std::vector<HistoryRow> rows_;
    std::shared_ptr<HistoryWriter> writer_;
};

}  // namespace

void WatchHistory(MonitorDriver& driver, bool watched)
{
    for (QObject* child : driver.children())
        if (auto* attachment = dynamic_cast<HistoryAttachment*>(child))
            attachment->SetWatched(watched);
}

std::string HistoryPath(const HistoryFlags& flags)
{
    if (flags.off)
        return {};
    return flags.path.empty() ? DefaultHistoryPath() : flags.path;
}

bool AttachHistory(MonitorDriver& driver, const HistoryFlags& flags, const std::string& ups)
{
    return AttachHistory(std::vector<MonitorDriver*>{&driver}, {ups}, flags);
}

bool AttachHistory(const std::vector<MonitorDriver*>& drivers, const std::vector<std::string>& names,
                   const HistoryFlags& flags)
{
    if (flags.conflicting) {
        std::fprintf(stderr, "kestrin: --history and --no-history exclude each other\n");
        return false;
    }
    if (flags.off)
        return true;
    if (drivers.empty() || names.size() != drivers.size())
        return false;
    HistoryWriter::Settings settings;
    int batchSeconds = 60;
    if (!ParseWhole("--history-full-days", flags.fullDays, 0, 3650, settings.policy.fullDays) ||
        !ParseWhole("--history-minute-days", flags.minuteDays, 0, 36500, settings.policy.minuteDays) ||
        !ParseWhole("--history-batch-seconds", flags.batchSeconds, 1, 3600, batchSeconds))
        return false;
    settings.path = HistoryPath(flags);
    settings.nowMs = NowUtcMs;
    settings.firstUps = names.front();
    std::shared_ptr<HistoryWriter> writer = MakeWriter(*drivers.front(), std::move(settings));
    if (writer->InUseElsewhere())
        return true;  // another monitor keeps this history; this one runs on without
    for (size_t i = 0; i < drivers.size(); ++i) {
        auto* attachment = new HistoryAttachment(*drivers[i], writer, names[i], batchSeconds * 1000LL);
        CoreListener observer;
        observer.refreshed = [attachment] { attachment->Refreshed(); };
        drivers[i]->Core().addObserver(std::move(observer));
    }
    return true;
}

}  // namespace kestrin::history
