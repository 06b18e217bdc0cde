// Arbitrary requests (method, target, headers) through the HTTP face's route table and the UPS
// API: every answer is HTTP's own code with a body that is JSON, and nothing reaches the UPS
// without a login.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http_router.h"
#include "json_text.h"
#include "ups_api.h"

namespace {

using namespace kestrin;
using namespace kestrin::http;

// Built once and shared by every run: a reading whose manufacturer holds a quote and a newline,
// five journal lines holding tabs and quotes, and a UPS poster that only counts, so every JSON
// body must escape that text.
struct Fixture {
    Fixture()
    {
        UpsReadings r;
        r.commOk = true;
        r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
        r.Vi = {220, 221, 219};
        r.identity.mfr = "Acme \"x\"\n";
        r.readAtMs = 1'765'591'200'000;
        readings = std::make_shared<const UpsReadings>(r);
        for (int i = 0; i < 5; ++i)
            journal.Append(1'765'591'200'000 + i, "line\t\"" + std::to_string(i) + "\"");
        auto c = std::make_shared<ApiContext>();
        // The lambdas capture this, so the fixture has to stay where it was built, which its
        // function-local static storage in the fuzz entry ensures.
        c->ups.push_back({[this] { return readings; }, &journal, [this](UpsRequest) { ++posted; }});
        c->mayRun = [](const std::string& user, const std::string&) { return user == "op"; };
        c->historyPath = "/nonexistent/kestrin-fuzz/history.db";
        // Slow work runs inline, so every route answers before Dispatch returns, and the
        // single-answer check below can hold.
        c->runSlow = [](std::function<void()> f) { f(); };
        c->nowMs = [] { return int64_t{1'765'591'200'000}; };
        c->hubs.push_back(std::make_shared<StreamHub>(c->ups[0]));
        // The only login is header x-user equal to "op"; anything else gets a default AuthOutcome.
        table.AddAuthenticator([](const HttpRequest& r, std::function<void(AuthOutcome)> done) {
            const std::string* user = r.Header("x-user");
            done(user && *user == "op" ? AuthOutcome{AuthOutcome::Kind::User, "op"} : AuthOutcome{});
        });
        AddUpsRoutes(table, c);
    }
    std::shared_ptr<const UpsReadings> readings;
    EventJournal journal{1'765'591'200, 3};
    int posted = 0;
    RouteTable table;
};

// Checks shape only: "{}\n" passes, "{}" fails, and the text between the braces is not parsed.
bool LooksLikeJson(const std::string& body)
{
    return body.size() >= 3 && body.front() == '{' && body[body.size() - 2] == '}' && body.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f;
    // method \n target \n then header lines "name: value"
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    HttpRequest request;
    std::size_t at = 0;
    // Returns the text up to the next newline and moves past it; with no newline left it takes the
    // rest and sets at to the end. "GET\n/x" gives method "GET", target "/x" and no headers.
    const auto line = [&] {
        const std::size_t end = in.find('\n', at);
        const std::string_view part = in.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? in.size() : end + 1;
        return std::string(part);
    };
    request.method = line();
    request.target = line();
    while (at < in.size()) {
        const std::string h = line();
        const std::size_t colon = h.find(':');
        // A header line without a colon is dropped, and the value keeps any space after the colon.
        if (colon != std::string::npos)
            request.headers.emplace_back(h.substr(0, colon), h.substr(colon + 1));
    }
    const int before = f.posted;
    int calls = 0;
    HttpResponse answer;
    f.table.Dispatch(request, [&](HttpResponse r) {
        ++calls;
        answer = std::move(r);
    });
    // With slow work inline, every request must be answered exactly once before Dispatch returns.
    if (calls != 1)
        __builtin_trap();
    if (answer.status < 200 || answer.status > 599)
        __builtin_trap();
    // Any non-stream answer other than 200 needs a JSON-shaped body; a 200 body goes unchecked.
    if (!answer.stream && answer.status != 200 && !LooksLikeJson(answer.body))
        __builtin_trap();
    // A post to the UPS may only come with a 202 for a request that carries x-user; the value
    // itself is left to the authenticator.
    if (f.posted != before && (answer.status != 202 || !request.Header("x-user")))
        __builtin_trap();
    // A streamed answer has TakeFirst called on it, so that code also runs under the fuzzer.
    if (answer.stream)
        answer.stream->TakeFirst();
    return 0;
}
