#pragma once
// The JSON API and the event stream of the UPSes, as rows of a route table. Reads only the
// published readings and the numbered log lines; requests go back through the one queued path.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event_journal.h"
#include "core/ups_readings.h"
#include "http_router.h"

namespace kestrin::http {

// One UPS as the API sees it; every member is callable from any thread.
struct UpsFace {
    std::function<std::shared_ptr<const UpsReadings>()> current;
    const EventJournal* journal = nullptr;
    std::function<void(UpsRequest)> post;
};

struct ApiContext {
    std::vector<UpsFace> ups;
    // May this logged-in user run this offered instant command?
    std::function<bool(const std::string& user, const std::string& command)> mayRun;
    // The readings history: empty when it is off.
    std::string historyPath;
    // Runs slow work (a read of the history) off the connections' thread.
    std::function<void(std::function<void()>)> runSlow;
    std::function<int64_t()> nowMs;
    // The streams' hubs, one for each UPS in the same order; used on the connections' thread.
    std::vector<std::shared_ptr<class StreamHub>> hubs;
};

// GET /api/v1/ups/NAME's body: also the stream's `reading` event.
std::string UpsJson(const UpsReadings& readings);
std::string UpsListJson(const std::vector<std::shared_ptr<const UpsReadings>>& ups);
// `since` absent: the newest `limit` lines.
std::string EventsJson(const EventJournal& journal, std::optional<uint64_t> since, std::size_t limit);

// A whole number in digits only, at most `most`; nothing otherwise.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t most);

void AddUpsRoutes(RouteTable& routes, std::shared_ptr<const ApiContext> context);

// What every open stream of one UPS is sent at a publish: computed once for all of them. The
// connections' thread only.
class StreamHub {
public:
    explicit StreamHub(UpsFace face);
    // The first text a new stream is sent: the retry hint, the reading, and the held log lines
    // after `lastEventId` up to those the streams were last sent (later ones come with the next
    // publish, so none is sent twice or lost in between).
    std::string Begin(std::optional<uint64_t> lastEventId) const;
    // The text for every stream at a publish; empty when nothing changed.
    std::string Next();
    static std::string KeepAlive() { return ": keep-alive\n\n"; }

private:
    std::string ReadingEvent(const UpsReadings& readings) const;
    UpsFace face_;
    uint64_t sentLogId_;
    std::string policy_;
    std::shared_ptr<const UpsReadings> last_;
};

// The stream's place in a response: the server sends the hub's text to it.
class EventStream {
public:
    EventStream(std::shared_ptr<StreamHub> hub, std::string first) : hub_(std::move(hub)), first_(std::move(first)) {}
    const std::shared_ptr<StreamHub>& Hub() const { return hub_; }
    std::string TakeFirst() { return std::move(first_); }

private:
    std::shared_ptr<StreamHub> hub_;
    std::string first_;
};

}  // namespace kestrin::http
