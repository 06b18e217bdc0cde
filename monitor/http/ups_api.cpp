/*
 * Turns the readings, event journals and stored history of the monitored UPSes into JSON, CSV and
 * server-sent events, and registers the routes that serve them. Each route finds its UPS by name
 * through FindUps, which takes a fresh readings snapshot from every face it passes. The render
 * functions only read those snapshots. A StreamHub keeps the last snapshot, policy text and log id
 * it has sent, so Begin and Next hand out only what is new. History validates its query at once,
 * then does the file reading inside c.runSlow and answers from there.
 */
#include "ups_api.h"

#include <cctype>
#include <charconv>
#include <filesystem>

#include "core/vocabulary.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "history/time_text.h"
#include "json_text.h"

namespace kestrin::http {

namespace {

// The number of journal lines sent when the request gives no limit.
constexpr std::size_t kDefaultEvents = 200;
// The largest limit the events route accepts.
constexpr std::size_t kMostEvents = 2000;

// Writes into an object the caller has already opened, in the order mfr, model, serial, location;
// empty fields are left out rather than sent as "".
void Identity(JsonWriter& w, const UpsIdentity& id)
{
    for (const auto& [key, value] :
         {std::pair{"mfr", &id.mfr}, {"model", &id.model}, {"serial", &id.serial}, {"location", &id.location}})
        if (!value->empty())
            w.Key(key).String(*value);
}

// Only what does not come from the UPS while it is out of contact: the last values are no
// reading.
bool Serve(const Variable& v, const UpsReadings& r)
{
    if (r.commOk)
        return true;
    // Out of contact, the only test of where a value comes from is v.from being 0, and status and
    // alarm are dropped by name even then.
    return v.from == 0 && v.name != "ups.status" && v.name != "ups.alarm";
}

// A linear search that calls current() on every face it passes; the first face with a matching
// name wins. *readings is set only on a match, and the returned pointer points into c.ups.
const UpsFace* FindUps(const ApiContext& c, const std::string& name, std::shared_ptr<const UpsReadings>* readings)
{
    for (const UpsFace& face : c.ups) {
        auto r = face.current();
        if (r->identity.name == name) {
            *readings = std::move(r);
            return &face;
        }
    }
    return nullptr;
}

HttpResponse NoSuchUps(const std::string& name)
{
    return ErrorResponse(404, "no UPS named \"" + name + "\"");
}

void LineJson(JsonWriter& w, const JournalLine& line)
{
    // The id is written as a signed 64-bit integer and the time as UTC text.
    w.Open('{')
        .Key("id").Integer(static_cast<int64_t>(line.id))
        .Key("time").String(history::FormatUtc(line.timeMs))
        .Key("line").String(line.text)
        .Close('}');
}

// Server-sent event framing: the id line lets a reconnecting client report where it stopped, and
// the blank line ends the event. Id 42 gives "event: log\nid: 42\ndata: {...}\n\n".
std::string LogEvent(const JournalLine& line)
{
    JsonWriter w;
    LineJson(w, line);
    return "event: log\nid: " + std::to_string(line.id) + "\ndata: " + w.Take() + "\n\n";
}

// The name comes from the settings file: only letters, digits, '.', '-' and '_' go into the
// header, so no name can end it or add another.
std::string CsvFileName(const std::string& ups)
{
    std::string name = "kestrin-history-";
    // For example, "rack 1/a" becomes "kestrin-history-rack_1_a.csv".
    for (const char ch : ups)
        name += std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' ? ch : '_';
    return name + ".csv";
}

// Each path calls respond exactly once: the validation errors call it directly, and everything
// else calls it from inside the runSlow job.
void History(const ApiContext& c, const RouteMatch& m, Respond respond)
{
    if (c.historyPath.empty()) {
        respond(ErrorResponse(404, "the readings history is off in this monitor"));
        return;
    }
    const std::string ups = m.params.at("name");
    // A file of an older schema holds the rows of one UPS without its name: the first UPS's,
    // whose writer migrates the file at its first batch.
    const bool firstUps = !c.ups.empty() && c.ups.front().current()->identity.name == ups;
    // now is read once, so from and to are both parsed against the same instant. An absent
    // parameter falls back to its default text, "-1d" or "now".
    const int64_t now = c.nowMs();
    std::optional<int64_t> range[2];
    const char* names[2] = {"from", "to"};
    const char* defaults[2] = {"-1d", "now"};
    for (int i = 0; i < 2; ++i) {
        const std::string* text = m.Query(names[i]);
        range[i] = history::ParseTimeText(text ? *text : defaults[i], now);
        if (!range[i]) {
            // When the default text is what failed, the message shows empty quotes.
            respond(ErrorResponse(400, std::string(names[i]) + ": \"" + (text ? *text : "") +
                                           "\" is not a time; accepted: " + history::kAcceptedTimes));
            return;
        }
    }
    // A range whose from equals its to is accepted.
    if (*range[0] > *range[1]) {
        respond(ErrorResponse(400, "from: the start is after the end (to)"));
        return;
    }
    const std::string* format = m.Query("format");
    if (format && *format != "csv" && *format != "json") {
        respond(ErrorResponse(400, "format: \"" + *format + "\" is not csv or json"));
        return;
    }
    // Without a format parameter the answer is JSON.
    const bool csv = format && *format == "csv";
    // The job captures copies of everything it needs and does not refer to c or m, so it does not
    // depend on them after History returns.
    c.runSlow([path = c.historyPath, ups, firstUps, from = *range[0], to = *range[1], csv,
               respond = std::move(respond)] {
        history::HistoryStore store;
        std::string error, body;
        bool first = true;
        if (csv)
            body = history::CsvHeader() + "\n";
        else
            body = "{\"rows\":[";
        // The writer makes the file with its first batch: until then the history is empty,
        // not broken.
        std::error_code missing;
        // If the existence check itself fails, missing is set and notYet stays false. Open is then
        // tried, and its error becomes the 503.
        const bool notYet = !std::filesystem::exists(path, missing) && !missing;
        bool ok = notYet || store.Open(path, history::HistoryStore::Mode::Read, error);
        // A UPS that has written no batch yet has an empty history, not a broken one; another
        // UPS's rows are never served as this one's.
        const bool named = !store.UpsNames().empty();
        // A file that names its UPSes serves only rows chosen for this name. A file without names
        // serves rows to the first UPS only; every other UPS gets an empty list.
        const bool itsRows = ok && !notYet && (named ? store.ChooseUps(ups, error) : firstUps);
        // Cleared so that a failed ChooseUps means an empty history rather than a 503.
        error.clear();
        // When itsRows is false, Read is never called and ok stays as it was, which yields an
        // empty but well-formed body.
        ok = ok && (!itsRows || store.Read(from, to, [&](const history::StoredRow& row) {
                            if (csv) {
                                body += history::CsvLine(row);
                                body += '\n';
                            } else {
                                // The first row is preceded by "\n" and later ones by ",\n", so
                                // the array holds one row per line with no leading comma.
                                body += first ? "\n" : ",\n";
                                body += history::JsonLine(row);
                            }
                            first = false;
                        }, error));
        if (!ok) {
            // Whatever rows were collected before the failure are thrown away.
            respond(ErrorResponse(503, "the readings history cannot be read: " + error));
            return;
        }
        HttpResponse r;
        if (csv) {
            r.Set("Content-Type", "text/csv; charset=utf-8");
            r.Set("Content-Disposition", "attachment; filename=\"" + CsvFileName(ups) + "\"");
            r.body = std::move(body);
        } else {
            // Closes the "rows" array and the outer object that were opened before the read.
            body += "]}";
            r = JsonResponse(200, std::move(body));
        }
        respond(std::move(r));
    });
}

}  // namespace

// Accepts only a whole run of decimal digits no greater than most. Signs and spaces are refused by
// from_chars, and trailing text by the end check. Twenty characters is the length of UINT64_MAX,
// and anything larger overflows into an error. "007" gives 7; "12a", "" and "-1" give nothing.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t most)
{
    uint64_t value = 0;
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > most)
        return std::nullopt;
    return value;
}

std::string UpsJson(const UpsReadings& r)
{
    JsonWriter w;
    w.Open('{').Key("name").String(r.identity.name);
    w.Key("identity").Open('{');
    Identity(w, r.identity);
    w.Close('}');
    w.Key("communicating").Bool(r.commOk);
    w.Key("time");
    // time is null when readAtMs is not positive.
    if (r.readAtMs > 0)
        w.String(history::FormatUtc(r.readAtMs));
    else
        w.Null();
    w.Key("status");
    if (r.commOk)
        w.String(StatusText(r));
    else
        w.Null();
    // The alarm line is built even out of contact, but it is written only while communicating.
    if (const std::string alarm = AlarmLine(r); r.commOk && !alarm.empty())
        w.Key("alarm").String(alarm);
    w.Key("variables").Open('{');
    for (const Variable& v : Variables()) {
        if (!Supplied(v, r) || !Serve(v, r))
            continue;
        const auto value = VariableValue(r, v.name);
        if (!value)
            continue;
        w.Key(v.name);
        // A Number variable whose text is not a valid JSON number goes out as a string, so the
        // document stays parseable.
        if (v.kind == ValueKind::Number && IsJsonNumber(*value))
            w.Raw(*value);
        else
            w.String(*value);
    }
    w.Close('}');
    // The policy key is left out when the text is empty.
    if (!r.policy.empty())
        w.Key("policy").String(r.policy);
    w.Key("counters").Open('{')
        .Key("transfers_to_battery").Integer(r.transfersToBattery)
        .Key("seconds_on_battery").Number(r.secondsOnBattery)
        .Close('}');
    w.Close('}');
    return w.Take();
}

// A lighter entry than UpsJson for each UPS: its identity, state, a load figure, battery charge
// and alarm, with no variables map.
std::string UpsListJson(const std::vector<std::shared_ptr<const UpsReadings>>& ups)
{
    JsonWriter w;
    w.Open('{').Key("ups").Open('[');
    for (const auto& r : ups) {
        w.Open('{').Key("name").String(r->identity.name);
        Identity(w, r->identity);
        w.Key("communicating").Bool(r->commOk);
        w.Key("status");
        if (r->commOk)
            w.String(StatusText(*r));
        else
            w.Null();
        // What an overview of a room shows of each UPS; left out when nobody measured it.
        if (r->commOk) {
            // from_chars, not stod: the program's locale may write a decimal comma.
            const auto number = [&r](const char* name) -> std::optional<double> {
                const auto text = VariableValue(*r, name);
                double value = 0;
                if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
                    return std::nullopt;
                return value;
            };
            std::optional<double> load;
            // Load is the highest phase percentage present. With L1 at 40, L2 at 55 and no L3,
            // load is 55; with no phase readable the key is omitted.
            for (const char* phase : {"output.L1.power.percent", "output.L2.power.percent", "output.L3.power.percent"})
                if (const auto v = number(phase))
                    load = std::max(load.value_or(0.0), *v);
            if (load)
                w.Key("load").Number(*load);
            if (const auto charge = number("battery.charge"))
                w.Key("battery.charge").Number(*charge);
            if (const std::string alarm = AlarmLine(*r); !alarm.empty())
                w.Key("alarm").String(alarm);
        }
        w.Close('}');
    }
    w.Close(']').Close('}');
    return w.Take();
}

// With since, this returns up to limit lines from since on, and complete tells whether the journal
// still holds since. Without since, it starts limit ids before the last: with LastId 500 and limit
// 200, from is 300. With LastId 150, from is 0.
std::string EventsJson(const EventJournal& journal, std::optional<uint64_t> since, std::size_t limit)
{
    std::vector<JournalLine> lines;
    bool complete = true;
    if (since) {
        lines = journal.Since(*since, limit);
        complete = journal.Holds(*since);
    } else {
        const uint64_t last = journal.LastId();
        const uint64_t from = last > limit ? last - limit : 0;
        lines = journal.Since(from, limit);
    }
    JsonWriter w;
    w.Open('{').Key("events").Open('[');
    for (const JournalLine& line : lines)
        LineJson(w, line);
    w.Close(']');
    // When nothing was returned, last_id echoes since, or the journal's LastId without it, so a
    // client can poll again with that value.
    const uint64_t lastId = lines.empty() ? (since ? std::max(*since, uint64_t{0}) : journal.LastId()) : lines.back().id;
    w.Key("last_id").Integer(static_cast<int64_t>(lastId));
    w.Key("complete").Bool(complete);
    w.Close('}');
    return w.Take();
}

// sentLogId_ starts at the journal's current end, so Next pushes only lines written after the hub
// was made.
StreamHub::StreamHub(UpsFace face) : face_(std::move(face)), sentLogId_(face_.journal->LastId())
{
    last_ = face_.current();
    policy_ = last_->policy;
}

std::string StreamHub::ReadingEvent(const UpsReadings& r) const
{
    return "event: reading\ndata: " + UpsJson(r) + "\n\n";
}

std::string StreamHub::Begin(std::optional<uint64_t> lastEventId) const
{
    // The retry field asks the client to wait 2000 ms before reconnecting. Each new subscriber
    // first gets the current reading.
    std::string out = "retry: 2000\n\n" + ReadingEvent(*last_);
    // A reconnecting client gets the lines after its id, but no later than sentLogId_; Next
    // delivers the rest. With lastEventId 10 and sentLogId_ 14, this replays lines through 14.
    // Begin is const and moves no hub state forward.
    if (lastEventId && *lastEventId < sentLogId_)
        for (const JournalLine& line : face_.journal->Since(*lastEventId))
            if (line.id <= sentLogId_)
                out += LogEvent(line);
    return out;
}

std::string StreamHub::Next()
{
    std::string out;
    auto now = face_.current();
    // This compares pointers, not contents: any new snapshot object counts as a change.
    if (now != last_) {
        last_ = now;
        out += ReadingEvent(*now);
    }
    for (const JournalLine& line : face_.journal->Since(sentLogId_)) {
        out += LogEvent(line);
        // Advancing sentLogId_ here keeps the next call from sending these lines again.
        sentLogId_ = line.id;
    }
    if (now->policy != policy_) {
        policy_ = now->policy;
        JsonWriter w;
        w.Open('{').Key("text").String(policy_).Close('}');
        out += "event: policy\ndata: " + w.Take() + "\n\n";
    }
    // Empty when neither the reading, the journal nor the policy has changed.
    return out;
}

void AddUpsRoutes(RouteTable& routes, std::shared_ptr<const ApiContext> context)
{
    // Each handler captures its own copy of the shared pointer, which keeps the context alive as
    // long as the route table holds the handlers.
    const auto c = context;
    routes.Add({"GET", "/api/v1/ups", [c](const HttpRequest&, const RouteMatch&, Respond respond) {
                    std::vector<std::shared_ptr<const UpsReadings>> all;
                    for (const UpsFace& face : c->ups)
                        all.push_back(face.current());
                    respond(JsonResponse(200, UpsListJson(all)));
                }});
    routes.Add({"GET", "/api/v1/ups/{name}", [c](const HttpRequest&, const RouteMatch& m, Respond respond) {
                    std::shared_ptr<const UpsReadings> r;
                    if (!FindUps(*c, m.params.at("name"), &r))
                        return respond(NoSuchUps(m.params.at("name")));
                    respond(JsonResponse(200, UpsJson(*r)));
                }});
    routes.Add({"GET", "/api/v1/ups/{name}/events", [c](const HttpRequest&, const RouteMatch& m, Respond respond) {
                    std::shared_ptr<const UpsReadings> r;
                    const UpsFace* face = FindUps(*c, m.params.at("name"), &r);
                    if (!face)
                        return respond(NoSuchUps(m.params.at("name")));
                    std::optional<uint64_t> since;
                    std::size_t limit = kDefaultEvents;
                    if (const std::string* text = m.Query("since")) {
                        // Any 64-bit id is accepted here, while limit must lie from 1 to
                        // kMostEvents.
                        since = ParseCount(*text, UINT64_MAX);
                        if (!since)
                            return respond(ErrorResponse(400, "since: \"" + *text + "\" is not an event id (digits)"));
                    }
                    if (const std::string* text = m.Query("limit")) {
                        const auto n = ParseCount(*text, kMostEvents);
                        if (!n || *n == 0)
                            return respond(ErrorResponse(
                                400, "limit: \"" + *text + "\" is not a count from 1 to " + std::to_string(kMostEvents)));
                        limit = static_cast<std::size_t>(*n);
                    }
                    respond(JsonResponse(200, EventsJson(*face->journal, since, limit)));
                }});
    routes.Add({"GET", "/api/v1/ups/{name}/history", [c](const HttpRequest&, const RouteMatch& m, Respond respond) {
                    std::shared_ptr<const UpsReadings> r;
                    // This check only produces the 404; History finds the rows by name again
                    // inside its job.
                    if (!FindUps(*c, m.params.at("name"), &r))
                        return respond(NoSuchUps(m.params.at("name")));
                    History(*c, m, std::move(respond));
                }});
    routes.Add({"POST", "/api/v1/ups/{name}/commands/{command}",
                [c](const HttpRequest&, const RouteMatch& m, Respond respond) {
                    std::shared_ptr<const UpsReadings> r;
                    const UpsFace* face = FindUps(*c, m.params.at("name"), &r);
                    if (!face)
                        return respond(NoSuchUps(m.params.at("name")));
                    const std::string& name = m.params.at("command");
                    const InstantCommand* command = FindOfferedCommand(name);
                    if (!command)
                        return respond(ErrorResponse(404, "no instant command \"" + name + "\"; offered: " +
                                                              OfferedCommandList()));
                    // Refused when there is no user, no mayRun check, or the check says no. An
                    // unknown command has already been answered with 404 before permission is
                    // looked at.
                    if (!m.user || !c->mayRun || !c->mayRun(*m.user, name))
                        return respond(ErrorResponse(403, "user " + m.user.value_or("") + " may not run " + name));
                    face->post(command->request);
                    JsonWriter w;
                    w.Open('{').Key("queued").String(name).Close('}');
                    // 202, because post only queues the request.
                    respond(JsonResponse(202, w.Take()));
                },
                true});
    routes.Add({"GET", "/api/v1/ups/{name}/stream", [c](const HttpRequest& request, const RouteMatch& m, Respond respond) {
                    // ups and hubs are walked by the same index, so hub i is taken to belong to
                    // UPS i; names found only past the shorter list get a 404.
                    for (std::size_t i = 0; i < c->ups.size() && i < c->hubs.size(); ++i) {
                        if (c->ups[i].current()->identity.name != m.params.at("name"))
                            continue;
                        const std::string* text = request.Header("last-event-id");
                        const char* from = "Last-Event-ID";
                        // The Last-Event-ID header wins, and the last_event_id query parameter is
                        // used only when the header is absent.
                        if (!text) {
                            text = m.Query("last_event_id");
                            from = "last_event_id";
                        }
                        std::optional<uint64_t> last;
                        if (text) {
                            last = ParseCount(*text, UINT64_MAX);
                            if (!last)
                                return respond(ErrorResponse(400, std::string(from) + ": \"" + *text +
                                                                      "\" is not an event id (digits)"));
                        }
                        HttpResponse r;
                        r.Set("Content-Type", "text/event-stream");
                        r.Set("Cache-Control", "no-cache");
                        // The stream starts with Begin's catch-up text, built from the hub this
                        // UPS shares with its other subscribers.
                        r.stream = std::make_shared<EventStream>(c->hubs[i], c->hubs[i]->Begin(last));
                        return respond(std::move(r));
                    }
                    respond(NoSuchUps(m.params.at("name")));
                }});
}

}  // namespace kestrin::http
