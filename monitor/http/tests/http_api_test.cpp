// The routes, parameters and JSON answers as plain values, without a socket.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include "http_router.h"
#include "json_text.h"
#include "ups_api.h"

namespace kestrin::http {
namespace {

// Builds a request that comes from a loopback peer, dispatches it and returns whatever the route
// answered.
HttpResponse Send(const RouteTable& table, std::string method, std::string target,
                 std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.headers = std::move(headers);
    request.loopbackPeer = true;
    HttpResponse out;
    // A status of -1 marks a route that never called respond, so it cannot pass for a real answer.
    out.status = -1;
    table.Dispatch(request, [&](HttpResponse r) { out = std::move(r); });
    return out;
}

// Records a test failure when the body is not valid JSON, but still returns the object, which is
// empty in that case.
QJsonObject Json(const HttpResponse& r)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.body;
    return doc.object();
}

// Header names are compared exactly, case included, and the first match wins. A missing header
// gives an empty string.
std::string HeaderOf(const HttpResponse& r, const std::string& name)
{
    for (const auto& [key, value] : r.headers)
        if (key == name)
            return value;
    return {};
}

TEST(HttpRouter, MatchesPatternsAndAnswersWhatNoRouteTakes)
{
    RouteTable table;
    std::string seen;
    // The captured segment arrives percent-decoded. In the query, '+' reads as a space and the
    // first of repeated values is taken, so "q=1+2&q=3" yields "1 2".
    table.Add({"GET", "/a/{name}/b", [&](const HttpRequest&, const RouteMatch& m, Respond r) {
                   seen = m.params.at("name") + "|" + (m.Query("q") ? *m.Query("q") : "-");
                   r(JsonResponse(200, "{}"));
               }});
    table.Add({"POST", "/a/{name}/b", [](const HttpRequest&, const RouteMatch&, Respond r) { r(JsonResponse(200, "{}")); }});
    // A trailing star matches any deeper path, and the part after "/assets/" is handed over as
    // rest.
    table.Add({"GET", "/assets/*", [&](const HttpRequest&, const RouteMatch& m, Respond r) {
                   seen = m.rest;
                   r(JsonResponse(200, "{}"));
               }});
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* seen;
    } cases[] = {
        {"GET", "/a/x%20y/b?q=1+2&q=3", 200, "x y|1 2"},
        {"HEAD", "/a/x/b", 200, "x|-"},
        {"GET", "/a/x%2Fy/b", 200, "x/y|-"},  // an encoded slash stays in its segment
        {"GET", "/a/x/y/b", 404, ""},
        {"GET", "/a//b", 404, ""},
        {"GET", "/a/x/b/", 404, ""},
        {"DELETE", "/a/x/b", 405, ""},
        {"GET", "/assets/css/site.css", 200, "css/site.css"},
        {"GET", "/a/%zz/b", 400, ""},
        {"GET", "/a/%00/b", 400, ""},
        {"GET", "/a/x/b?q=%", 400, ""},
        {"GET", "http://host/a/x/b", 400, ""},
        {"GET", "", 400, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a case that expects no handler call checks that none happened.
        seen.clear();
        const HttpResponse r = Send(table, c.method, c.target);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(seen, c.seen) << c.target;
        // Every refusal the router makes on its own still carries a JSON body with an "error"
        // member.
        if (c.status >= 400)
            EXPECT_TRUE(Json(r).contains("error")) << r.body;
    }
    const HttpResponse wrong = Send(table, "DELETE", "/a/x/b");
    // The Allow header lists the methods registered for the path, plus HEAD, which the GET route
    // serves, as the HEAD case above shows.
    EXPECT_EQ(HeaderOf(wrong, "Allow"), "GET, POST, HEAD");
}

TEST(HttpRouter, TriesTheAuthenticationStepsInOrderForRoutesThatNeedALogin)
{
    RouteTable table;
    std::vector<std::string> tried;
    table.AddAuthenticator([&](const HttpRequest& r, std::function<void(AuthOutcome)> done) {
        tried.push_back("cookie");
        if (r.Header("cookie"))
            return done({AuthOutcome::Kind::User, "from-cookie"});
        done({});
    });
    table.AddAuthenticator([&](const HttpRequest& r, std::function<void(AuthOutcome)> done) {
        tried.push_back("basic");
        if (r.Header("authorization"))
            return done({AuthOutcome::Kind::Refused, {}, 403, "not this way"});
        done({});
    });
    std::string user;
    // The trailing true marks a route that needs a login. Only such routes run the authenticators.
    table.Add({"POST", "/do", [&](const HttpRequest&, const RouteMatch& m, Respond r) {
                   user = m.user.value_or("?");
                   r(JsonResponse(202, "{}"));
               },
               true});
    table.Add({"GET", "/open", [&](const HttpRequest&, const RouteMatch&, Respond r) { r(JsonResponse(200, "{}")); }});

    EXPECT_EQ(Send(table, "GET", "/open").status, 200);
    EXPECT_TRUE(tried.empty());

    // Neither authenticator decides, so the router answers 401 with a Basic challenge and the
    // handler never runs.
    const HttpResponse none = Send(table, "POST", "/do");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(HeaderOf(none, "WWW-Authenticate").rfind("Basic realm=\"kestrin\"", 0), 0u);
    EXPECT_EQ(tried, (std::vector<std::string>{"cookie", "basic"}));
    EXPECT_TRUE(user.empty());

    tried.clear();
    // A User outcome from the cookie step ends the chain, so the basic step is never tried.
    EXPECT_EQ(Send(table, "POST", "/do", {{"cookie", "s=1"}}).status, 202);
    EXPECT_EQ(user, "from-cookie");
    EXPECT_EQ(tried, (std::vector<std::string>{"cookie"}));

    user.clear();
    // A Refused outcome answers with its own status, here 403, instead of the 401 challenge.
    EXPECT_EQ(Send(table, "POST", "/do", {{"authorization", "Basic x"}}).status, 403);
    EXPECT_TRUE(user.empty());
}

TEST(JsonText, EscapesEveryControlAndQuoteAndTellsNumbers)
{
    std::string out;
    AppendJsonString(out, std::string("a\"b\\c\n\x01\x7f\xe7\x94\xb5", 11));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001\\u007f\xe7\x94\xb5\"");
    for (const char* yes : {"0", "220", "-1.5", "4e3", "49.95", "0.5E-2"})
        EXPECT_TRUE(IsJsonNumber(yes)) << yes;
    // The JSON grammar is strict: no leading zero, digits on both sides of a point, an exponent
    // with digits, no plus sign and no surrounding space.
    for (const char* no : {"", "-", "01", "1.", ".5", "0x1", "NaN", "inf", "1e", "2 ", "+1"})
        EXPECT_FALSE(IsJsonNumber(no)) << no;
}

class UpsApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        UpsReadings r;
        r.commOk = true;
        r.identity = {"hall", "Acme", "T10", "", ""};
        r.Vi = {220, 221, 219};
        r.Vo = {220, 220, 220};
        r.BV = 380;
        r.Io = {31, 47, 12};
        r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
        r.readAtMs = 1'797'150'000'000;
        r.transfersToBattery = 2;
        r.secondsOnBattery = 12.5;
        readings_ = std::make_shared<const UpsReadings>(r);
        for (int i = 1; i <= 5; ++i)
            journal_.Append(1'797'150'000'000 + i, "line " + std::to_string(i));
        auto context = std::make_shared<ApiContext>();
        // The face reads readings_ again on every call, so a test can swap readings_ and the next
        // request sees the new snapshot. Posted commands are collected in posted_.
        context->ups.push_back({[this] { return readings_; }, &journal_, [this](UpsRequest q) { posted_.push_back(q); }});
        // Only user "op" may run "beeper.mute"; every other user and command is refused.
        context->mayRun = [](const std::string& user, const std::string& command) {
            return user == "op" && command == "beeper.mute";
        };
        // The fixed clock keeps answers repeatable, and running slow work inline means it has
        // finished before Send returns.
        context->nowMs = [] { return int64_t{1'797'150'000'000}; };
        context->runSlow = [](std::function<void()> f) { f(); };
        context->hubs.push_back(std::make_shared<StreamHub>(context->ups[0]));
        context_ = context;
        // The x-user header stands in for a login. Without it the step gives no outcome, so login
        // routes answer 401.
        table_.AddAuthenticator([](const HttpRequest& r, std::function<void(AuthOutcome)> done) {
            const std::string* user = r.Header("x-user");
            done(user ? AuthOutcome{AuthOutcome::Kind::User, *user} : AuthOutcome{});
        });
        AddUpsRoutes(table_, context);
    }
    std::shared_ptr<const UpsReadings> readings_;
    EventJournal journal_{1'797'000'000, 3};  // lines 1 and 2 are dropped
    std::vector<UpsRequest> posted_;
    std::shared_ptr<ApiContext> context_;
    RouteTable table_;
};

TEST_F(UpsApi, ServesTheReadingsWithNumbersAsNumbersAndLeavesThemOutOutOfContact)
{
    QJsonObject ups = Json(Send(table_, "GET", "/api/v1/ups/hall"));
    EXPECT_EQ(ups["status"].toString(), "OL");
    EXPECT_EQ(ups["time"].toString().toStdString(), "2026-12-13T08:20:00.000Z");
    EXPECT_EQ(ups["identity"].toObject()["mfr"].toString(), "Acme");
    // The serial is empty in the fixture, and an empty identity field is left out rather than sent
    // as "".
    EXPECT_FALSE(ups["identity"].toObject().contains("serial"));
    // A reading is sent as a JSON number, not as the variable's text.
    EXPECT_EQ(ups["variables"].toObject()["input.L2-N.voltage"].toDouble(), 221);
    EXPECT_EQ(ups["variables"].toObject()["ups.mfr"].toString(), "Acme");
    EXPECT_EQ(ups["counters"].toObject()["seconds_on_battery"].toDouble(), 12.5);
    // The list carries what an overview of a room shows: the most loaded phase and the charge.
    const QJsonObject listed = Json(Send(table_, "GET", "/api/v1/ups"))["ups"].toArray()[0].toObject();
    EXPECT_EQ(listed["load"].toDouble(), 47);
    EXPECT_EQ(listed["battery.charge"].toDouble(), ups["variables"].toObject()["battery.charge"].toDouble());

    UpsReadings lost = *readings_;
    lost.commOk = false;
    // Replacing the shared pointer is all it takes: the face's getter returns the new snapshot on
    // the next request.
    readings_ = std::make_shared<const UpsReadings>(lost);
    ups = Json(Send(table_, "GET", "/api/v1/ups/hall"));
    EXPECT_FALSE(ups["communicating"].toBool());
    EXPECT_TRUE(ups["status"].isNull());
    const QJsonObject vars = ups["variables"].toObject();
    // Out of contact, readings and the status variable are left out. Identity-derived variables
    // such as device.mfr are still served.
    EXPECT_FALSE(vars.contains("input.L1-N.voltage"));
    EXPECT_FALSE(vars.contains("ups.status"));
    EXPECT_EQ(vars["device.mfr"].toString(), "Acme");
    const QJsonArray list = Json(Send(table_, "GET", "/api/v1/ups"))["ups"].toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].toObject()["status"].isNull());
    EXPECT_FALSE(list[0].toObject().contains("load"));
    EXPECT_FALSE(list[0].toObject().contains("battery.charge"));
    EXPECT_EQ(Send(table_, "GET", "/api/v1/ups/other").status, 404);
}

TEST_F(UpsApi, EventsFromAnIdAndTheirLimits)
{
    const uint64_t last = journal_.LastId();
    QJsonObject events = Json(Send(table_, "GET", "/api/v1/ups/hall/events?limit=2"));
    ASSERT_EQ(events["events"].toArray().size(), 2);
    EXPECT_EQ(events["events"].toArray()[1].toObject()["line"].toString(), "line 5");
    EXPECT_EQ(static_cast<uint64_t>(events["last_id"].toDouble()), last);

    // since is exclusive, so since=last-1 returns only the last line. Everything after that id is
    // still held, so the answer is complete.
    events = Json(Send(table_, "GET", "/api/v1/ups/hall/events?since=" + std::to_string(last - 1)));
    ASSERT_EQ(events["events"].toArray().size(), 1);
    EXPECT_TRUE(events["complete"].toBool());
    events = Json(Send(table_, "GET", "/api/v1/ups/hall/events?since=" + std::to_string(last - 4)));
    EXPECT_FALSE(events["complete"].toBool());

    // Negative, trailing garbage, empty, zero, above 2000 and overflowing values are each refused.
    for (const char* bad : {"since=-1", "since=1x", "since=", "limit=0", "limit=2001", "limit=99999999999999999999999"}) {
        const HttpResponse r = Send(table_, "GET", std::string("/api/v1/ups/hall/events?") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        // The error text must name the parameter, meaning the part of the query before '='.
        EXPECT_NE(r.body.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos) << r.body;
    }
}

TEST_F(UpsApi, ABadTimeNamesItsParameter)
{
    for (const auto& [query, name] : {std::pair{"from=yesterday", "from"}, {"to=2026-13-40", "to"}, {"from=now&to=-1d", "from"}}) {
        // Each case must fail on its time parameter with a 400, even though the history file does
        // not exist.
        context_->historyPath = "/nonexistent/history.db";
        const HttpResponse r = Send(table_, "GET", std::string("/api/v1/ups/hall/history?") + query);
        EXPECT_EQ(r.status, 400) << query;
        // The error text starts with the parameter's name followed by a colon.
        EXPECT_EQ(Json(r)["error"].toString().toStdString().rfind(std::string(name) + ":", 0), 0u) << r.body;
    }
}

TEST_F(UpsApi, CommandsNeedALoginWithTheRightAndGoThroughTheQueuedPath)
{
    struct Case {
        const char* user;
        const char* command;
        int status;
    } cases[] = {{nullptr, "beeper.mute", 401}, {"guest", "beeper.mute", 403}, {"op", "load.off", 403},
                 {"op", "no.such", 404},       {"op", "beeper.mute", 202}};
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.user)
            headers.emplace_back("x-user", c.user);
        const HttpResponse r = Send(table_, "POST", std::string("/api/v1/ups/hall/commands/") + c.command, headers);
        EXPECT_EQ(r.status, c.status) << (c.user ? c.user : "-") << " " << c.command;
    }
    // Only the one accepted command reached the queue, posted as Silence.
    EXPECT_EQ(posted_, std::vector<UpsRequest>{UpsRequest::Silence});
    // A command path takes only POST, so GET gets 405.
    EXPECT_EQ(Send(table_, "GET", "/api/v1/ups/hall/commands/beeper.mute").status, 405);
}

TEST_F(UpsApi, AStreamResumesAfterItsLastIdWithoutALineTwiceOrLost)
{
    auto& hub = *context_->hubs[0];
    const uint64_t third = journal_.LastId() - 2;
    const HttpResponse r = Send(table_, "GET", "/api/v1/ups/hall/stream", {{"last-event-id", std::to_string(third)}});
    ASSERT_TRUE(r.stream);
    const std::string first = r.stream->TakeFirst();
    // The first chunk sets the client's reconnect delay, then sends a full reading before any
    // event lines.
    EXPECT_EQ(first.rfind("retry: 2000\n\nevent: reading\ndata: {", 0), 0u) << first;
    EXPECT_EQ(first.find("line 3"), std::string::npos);
    EXPECT_NE(first.find("id: " + std::to_string(third + 2) + "\ndata: {"), std::string::npos) << first;

    journal_.Append(1'797'150'001'000, "line 6");
    UpsReadings policy = *readings_;
    policy.policy = "shutting down in 60 s";
    readings_ = std::make_shared<const UpsReadings>(policy);
    const std::string next = hub.Next();
    EXPECT_NE(next.find("event: reading\n"), std::string::npos);
    EXPECT_NE(next.find("line 6"), std::string::npos);
    EXPECT_EQ(next.find("line 5"), std::string::npos);
    EXPECT_NE(next.find("event: policy\ndata: {\"text\":\"shutting down in 60 s\"}\n\n"), std::string::npos) << next;
    // With nothing new since the last call, Next returns an empty string.
    EXPECT_EQ(hub.Next(), "");

    // A last_event_id given in the query must be a number; text gets 400.
    EXPECT_EQ(Send(table_, "GET", "/api/v1/ups/hall/stream?last_event_id=x").status, 400);
}

}  // namespace
}  // namespace kestrin::http
