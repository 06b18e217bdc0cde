/*
 * Drives WebRoutes through its Handle and Authenticate entry points, using in-memory requests
 * against a temporary web folder and two UPS schedules. The Routes fixture writes a page, hashed
 * assets with and without a gzip copy, and a file outside assets. It also supplies a password
 * checker that answers at once and records every shutdown request each UPS schedule receives. Its
 * clock is a plain field that tests advance by hand. Send requires that the routes claim the
 * request and reply exactly once, and Login posts the credentials as JSON. Later requests reuse
 * the session cookie and CSRF token that the login reply carries.
 */
#include "web_routes.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>

namespace kestrin::http {
namespace {

// Binary mode writes the text byte for byte.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A body that is not a JSON object yields an empty object, so value() lookups return an undefined
// value instead of failing.
QJsonObject Json(const WebReply& r)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

struct Routes {
    QTemporaryDir dir;
    // Milliseconds, as the slowed-login test shows by adding 1000 to wait out a Retry-After of 1.
    // WebRoutes reads it through the clock lambda.
    int64_t now = 5'000'000;
    // The users file in miniature: alice may silence, root may do all; the checker answers at
    // once, as the worker thread would later.
    PasswordCheck check = [](const std::string& user, const std::string& password,
                             std::function<void(bool, std::vector<std::string>)> done) {
        // alice gets only beeper.mute and root gets all. Any other pair fails with an empty rights
        // list.
        if (user == "alice" && password == "secret1")
            done(true, {"beeper.mute"});
        else if (user == "root" && password == "secret2")
            done(true, {"all"});
        else
            done(false, {});
    };
    std::unique_ptr<WebRoutes> routes;
    // What reached the monitor's schedule.
    std::vector<std::pair<ShutdownKind, std::string>> scheduled, scheduledForUps2;

    explicit Routes(bool loginRequired = false, bool withUsers = true)
    {
        const std::string d = dir.path().toStdString();
        Write(d + "/index.html", "<!doctype html><html lang=\"zh-CN\"></html>");
        std::filesystem::create_directory(d + "/assets");
        Write(d + "/assets/app.0123abcd.js", "plain");
        Write(d + "/assets/app.0123abcd.js.gz", "squeezed");
        Write(d + "/assets/style.99.css", "css");
        Write(d + "/secret.txt", "outside");
        // Routes(false, false) passes an empty PasswordCheck, which the routes treat as having no
        // users who can log in.
        WebOptions options{d, loginRequired, withUsers ? check : PasswordCheck{}};
        options.ups.push_back({"ups1", [this](ShutdownKind kind, const std::string& entry,
                                              std::function<void(bool, std::string)> done) {
                                   scheduled.emplace_back(kind, entry);
                                   // ups1's schedule refuses exactly "25:00:00", so a 400 for that
                                   // entry shows the refusal came from the schedule after the
                                   // routes passed the request on. Each call is recorded whether
                                   // it succeeds or not.
                                   done(entry != "25:00:00", entry == "25:00:00" ? "not a time" : "at " + entry);
                               }});
        options.ups.push_back({"ups2", [this](ShutdownKind kind, const std::string& entry,
                                              std::function<void(bool, std::string)> done) {
                                   scheduledForUps2.emplace_back(kind, entry);
                                   done(true, "at " + entry);
                               }});
        // The clock lambda reads `now` on every call, so tests move time by changing the field.
        routes = std::make_unique<WebRoutes>(std::move(options), [this] { return now; });
    }

    // Defaults the peer to loopback, where password logins are allowed without TLS.
    WebReply Send(WebRequest r)
    {
        if (r.peerAddress.empty())
            r.peerAddress = "127.0.0.1";
        WebReply out;
        int calls = 0;
        // Handle returns whether the routes claimed the request. The reply callback must fire
        // exactly once before Send returns, which is possible here only because the checker and
        // the schedules answer synchronously.
        EXPECT_TRUE(routes->Handle(r, [&](WebReply reply) {
            out = std::move(reply);
            ++calls;
        })) << r.path;
        EXPECT_EQ(calls, 1);
        return out;
    }
    // The positional fields are method, path, headers, body, peer address and TLS. The body is
    // built by concatenation, so user and password must not contain quotes.
    WebReply Login(const std::string& user, const std::string& password, std::string peer = "127.0.0.1",
                   bool tls = false)
    {
        return Send({"POST", "/api/v1/session", {},
                     "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}", std::move(peer), tls});
    }
};

// Takes the text between the first '=' and the first ';' of Set-Cookie; for example,
// "kestrin_session=abc; Path=/" gives "abc".
std::string CookieValue(const WebReply& r)
{
    std::string c(r.Header("Set-Cookie"));
    const auto eq = c.find('=');
    return c.substr(eq + 1, c.find(';') - eq - 1);
}

// The page must be revalidated on every load, while hashed asset names are cached for a year as
// immutable. The page also carries a same-origin content security policy.
TEST(WebRoutes, PageAndAssetsCaching)
{
    Routes t;
    const WebReply page = t.Send({"GET", "/"});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Cache-Control"), "no-cache");
    EXPECT_NE(page.Header("Content-Security-Policy").find("default-src 'self'"), std::string_view::npos);
    EXPECT_NE(page.body.find("lang="), std::string::npos);

    const WebReply plain = t.Send({"GET", "/assets/app.0123abcd.js"});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "plain");
    EXPECT_EQ(plain.Header("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(plain.Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(plain.Header("Content-Encoding"), "");

    // The gzip copy is served when Accept-Encoding names gzip, in any case, or names * with a
    // nonzero q. A q of 0, identity, or a longer token such as x-gzip2 all get the plain file.
    struct Case {
        const char* acceptEncoding;
        bool gzip;
    } cases[] = {{"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"gzip;q=0", false},
                 {"x-gzip2", false},          {"*", true},                    {"identity", false}};
    for (const Case& c : cases) {
        const WebReply r = t.Send({"GET", "/assets/app.0123abcd.js", {{"accept-encoding", c.acceptEncoding}}});
        EXPECT_EQ(r.body, c.gzip ? "squeezed" : "plain") << c.acceptEncoding;
        EXPECT_EQ(r.Header("Content-Encoding"), c.gzip ? "gzip" : "") << c.acceptEncoding;
    }
    // An asset without a compressed copy goes plain even to a gzip browser.
    EXPECT_EQ(t.Send({"GET", "/assets/style.99.css", {{"Accept-Encoding", "gzip"}}}).body, "css");
}

TEST(WebRoutes, AssetNamesCannotLeaveTheFolder)
{
    Routes t;
    // Traversal, encoded slashes, an empty name, hidden files, subfolders and unknown files all
    // get 404 rather than escaping the assets folder.
    for (const char* path : {"/assets/../secret.txt", "/assets/..%2fsecret.txt", "/assets/", "/assets/.hidden",
                             "/assets/sub/app.js", "/assets/missing.1.js"})
        EXPECT_EQ(t.Send({"GET", path}).status, 404) << path;
    EXPECT_EQ(t.Send({"POST", "/assets/app.0123abcd.js"}).status, 405);
    WebReply unrelated;
    // A path the routes do not serve is not claimed: Handle returns false.
    EXPECT_FALSE(t.routes->Handle({"GET", "/api/v1/ups"}, [&](WebReply r) { unrelated = r; }));
}

TEST(WebRoutes, LoginSessionAndLogout)
{
    Routes t;
    // Before any login, the session query reports a null user.
    EXPECT_TRUE(Json(t.Send({"GET", "/api/v1/session"})).value("user").isNull());

    const WebReply login = t.Login("alice", "secret1");
    ASSERT_EQ(login.status, 200);
    const std::string setCookie(login.Header("Set-Cookie"));
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos);  // loopback, no TLS
    const std::string cookie = "kestrin_session=" + CookieValue(login);
    const std::string csrf = Json(login).value("csrf").toString().toStdString();
    ASSERT_FALSE(csrf.empty());

    // The session cookie must be found among the other cookies in the same header.
    const QJsonObject state = Json(t.Send({"GET", "/api/v1/session", {{"Cookie", "theme=x; " + cookie}}}));
    EXPECT_EQ(state.value("user").toString(), "alice");
    EXPECT_EQ(state.value("csrf").toString().toStdString(), csrf);

    // Reads need no token; a state change needs the session's own.
    const WebCaller reader = t.routes->Authenticate({"GET", "/api/v1/ups", {{"Cookie", cookie}}});
    EXPECT_TRUE(reader.hasSession);
    EXPECT_EQ(reader.allowed, std::vector<std::string>{"beeper.mute"});
    const std::string command = "/api/v1/ups/ups/commands/beeper.mute";
    EXPECT_TRUE(t.routes->Authenticate({"POST", command, {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}}).hasSession);
    // An empty, wrong or extended token marks the caller as forged and drops the session entirely,
    // not just the one command.
    for (const std::string& token : {std::string(), std::string("nope"), csrf + "x"}) {
        const WebCaller forged = t.routes->Authenticate({"POST", command, {{"Cookie", cookie}, {"X-CSRF-Token", token}}});
        EXPECT_TRUE(forged.forged) << token;
        EXPECT_FALSE(forged.hasSession);
    }
    // Without a cookie there is no session at all, token or not.
    EXPECT_FALSE(t.routes->Authenticate({"POST", command, {{"X-CSRF-Token", csrf}}}).hasSession);

    // Logout changes state, so it is refused without the token.
    EXPECT_EQ(t.Send({"DELETE", "/api/v1/session", {{"Cookie", cookie}}}).status, 403);
    const WebReply out = t.Send({"DELETE", "/api/v1/session", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}});
    EXPECT_EQ(out.status, 200);
    // Max-Age=0 makes the browser drop the cookie, and the next Authenticate shows the server has
    // forgotten the session too.
    EXPECT_NE(std::string(out.Header("Set-Cookie")).find("Max-Age=0"), std::string::npos);
    EXPECT_FALSE(t.routes->Authenticate({"GET", "/", {{"Cookie", cookie}}}).hasSession);
}

// Passwords are accepted only from loopback, including IPv6 and IPv4-mapped loopback, or over TLS.
// The mapped form of a remote address still counts as remote. A cookie issued over TLS carries
// Secure.
TEST(WebRoutes, PasswordOnlyOverTlsOrFromLoopback)
{
    Routes t;
    EXPECT_EQ(t.Login("root", "secret2", "192.0.2.7").status, 403);
    EXPECT_EQ(t.Login("root", "secret2", "::ffff:192.0.2.7").status, 403);
    EXPECT_EQ(t.Login("root", "secret2", "::1").status, 200);
    EXPECT_EQ(t.Login("root", "secret2", "::ffff:127.0.0.1").status, 200);
    const WebReply tls = t.Login("root", "secret2", "192.0.2.7", true);
    EXPECT_EQ(tls.status, 200);
    EXPECT_NE(std::string(tls.Header("Set-Cookie")).find("; Secure"), std::string::npos);
    // The session query tells a remote page without TLS that password login is not allowed there.
    EXPECT_FALSE(Json(t.Send({"GET", "/api/v1/session", {}, {}, "192.0.2.7"})).value("passwordAllowed").toBool());
}

// Malformed JSON, a missing or non-string field and an empty user each give 400, and an oversized
// body gives 413.
TEST(WebRoutes, BadLoginsAreRefusedAndSlowed)
{
    Routes t;
    for (const char* body : {"", "{", "[]", "{\"user\":\"alice\"}", "{\"user\":1,\"password\":\"x\"}",
                             "{\"user\":\"\",\"password\":\"x\"}"})
        EXPECT_EQ(t.Send({"POST", "/api/v1/session", {}, body}).status, 400) << body;
    EXPECT_EQ(t.Send({"POST", "/api/v1/session", {}, std::string(10000, ' ')}).status, 413);

    // The first four wrong passwords are answered 401. After them, the next attempt gets 429 with
    // Retry-After and no cookie, even with the correct password.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.Login("alice", "guess").status, 401);
    EXPECT_EQ(t.Login("alice", "guess").status, 401);
    // Now even the right password waits, and is not checked.
    const WebReply slowed = t.Login("alice", "secret1");
    EXPECT_EQ(slowed.status, 429);
    EXPECT_EQ(slowed.Header("Retry-After"), "1");
    EXPECT_EQ(slowed.Header("Set-Cookie"), "");
    // Once the one-second wait has passed, the correct password is accepted again.
    t.now += 1000;
    EXPECT_EQ(t.Login("alice", "secret1").status, 200);
}

// A shutdown needs a session with the right to shut down and its CSRF token. No cookie gives 401,
// a cookie without a token gives 403, and alice, who holds only beeper.mute, gets 403 for both
// POST and DELETE. None of these reach the schedule.
TEST(WebRoutes, TimedShutdownNeedsTheShutdownRightAndTheToken)
{
    Routes t;
    const std::string path = "/api/v1/ups/ups1/shutdown";
    const auto session = [&](const std::string& user, const std::string& password) {
        const WebReply r = t.Login(user, password);
        return std::make_pair("kestrin_session=" + CookieValue(r), Json(r).value("csrf").toString().toStdString());
    };
    const auto [alice, aliceToken] = session("alice", "secret1");
    const auto [root, rootToken] = session("root", "secret2");

    EXPECT_EQ(t.Send({"POST", path, {}, "{\"now\":true}"}).status, 401);
    EXPECT_EQ(t.Send({"POST", path, {{"Cookie", root}}, "{\"now\":true}"}).status, 403);
    EXPECT_EQ(t.Send({"POST", path, {{"Cookie", alice}, {"X-CSRF-Token", aliceToken}}, "{\"now\":true}"}).status, 403);
    EXPECT_EQ(t.Send({"DELETE", path, {{"Cookie", alice}, {"X-CSRF-Token", aliceToken}}}).status, 403);
    EXPECT_TRUE(t.scheduled.empty());

    const std::vector<std::pair<std::string, std::string>> ok = {{"Cookie", root}, {"X-CSRF-Token", rootToken}};
    // Each case gives the kind and entry the schedule should receive, or nullopt when the routes
    // must reject the body before any scheduling.
    struct Case {
        const char* method;
        const char* body;
        int status;
        std::optional<ShutdownKind> kind;
        const char* entry;
    } cases[] = {
        {"POST", "{\"now\":true}", 202, ShutdownKind::Now, ""},
        {"POST", "{\"at\":\"23:30:00\"}", 202, ShutdownKind::At, "23:30:00"},
        {"POST", "{\"after\":\"00:10:00\"}", 202, ShutdownKind::After, "00:10:00"},
        {"DELETE", "", 202, ShutdownKind::Cancel, ""},
        // The schedule itself refuses what only looks like a time.
        {"POST", "{\"at\":\"25:00:00\"}", 400, ShutdownKind::At, "25:00:00"},
        {"POST", "{\"at\":\"9:00\"}", 400, std::nullopt, ""},
        {"POST", "{\"at\":\"12:00:00; rm\"}", 400, std::nullopt, ""},
        {"POST", "{\"now\":true,\"at\":\"10:00:00\"}", 400, std::nullopt, ""},
        {"POST", "{}", 400, std::nullopt, ""},
        {"POST", "not json", 400, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        t.scheduled.clear();
        const WebReply r = t.Send({c.method, path, ok, c.body});
        EXPECT_EQ(r.status, c.status) << c.body;
        if (c.kind) {
            ASSERT_EQ(t.scheduled.size(), 1u) << c.body;
            EXPECT_EQ(t.scheduled[0].first, *c.kind) << c.body;
            EXPECT_EQ(t.scheduled[0].second, c.entry) << c.body;
        } else {
            EXPECT_TRUE(t.scheduled.empty()) << c.body;
        }
    }
    EXPECT_EQ(t.Send({"GET", path, ok}).status, 405);
    WebReply other;
    // An unknown UPS name is not claimed at all.
    EXPECT_FALSE(t.routes->Handle({"POST", "/api/v1/ups/other/shutdown", ok, "{\"now\":true}"}, [&](WebReply r) { other = r; }));
    // Another UPS of the room: its own schedule, and only its own.
    t.scheduled.clear();
    // The request for ups2 must reach only ups2's schedule, leaving ups1's record empty.
    EXPECT_EQ(t.Send({"POST", "/api/v1/ups/ups2/shutdown", ok, "{\"after\":\"00:10:00\"}"}).status, 202);
    EXPECT_TRUE(t.scheduled.empty());
    ASSERT_EQ(t.scheduledForUps2.size(), 1u);
    EXPECT_EQ(t.scheduledForUps2[0].first, ShutdownKind::After);
}

// With no password checker, login is refused with 403 and the session query reports that no login
// is offered.
TEST(WebRoutes, WithoutUsersNobodyLogsIn)
{
    Routes t(false, false);
    EXPECT_EQ(t.Login("alice", "secret1").status, 403);
    EXPECT_FALSE(Json(t.Send({"GET", "/api/v1/session"})).value("loginOffered").toBool());
}

}  // namespace
}  // namespace kestrin::http
