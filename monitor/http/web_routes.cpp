/*
 * Serves the dashboard's own routes: the page, its hashed assets, the login session, and timed
 * shutdowns for each UPS. Handle dispatches on path and method; Page and Asset read files from the
 * web directory on each request, while Login, SessionState, Logout and Shutdown work against one
 * WebSessions store guarded by a shared mutex. Authenticate turns a session cookie into a caller
 * and demands the session's CSRF token on anything but GET or HEAD. Password checks and schedules
 * answer through callbacks, so those replies can come after the handler returns.
 */
#include "web_routes.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kestrin::http {

namespace {

// ASCII case-insensitive equality, for header names and content codings; unequal lengths are never
// equal.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whole file as bytes, or nothing when it cannot be opened; an empty file gives an empty string,
// not nothing.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Chosen by suffix, case-sensitively except that both .gif and .GIF are listed; the name must be
// longer than the suffix, so a bare .js gets application/octet-stream.
std::string_view ContentType(std::string_view name)
{
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},     {".svg", "image/svg+xml"},
        {".gif", "image/gif"},                     {".GIF", "image/gif"},
        {".png", "image/png"},                     {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [ext, type] : kTypes)
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
            return type;
    return "application/octet-stream";
}

// Token by token, so "gzip;q=0" is a refusal and "x-gzip2" is not gzip.
bool AcceptsGzip(std::string_view header)
{
    // Walks the comma-separated list; the first item whose coding is gzip in any case, or *,
    // decides. A q value made only of zeros and dots, such as q=0 or q=0.000, refuses, as does an
    // empty q=; anything else accepts. Example: "br, gzip;q=0.5" skips br and returns true.
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view item = Trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const std::size_t semi = item.find(';');
        const std::string_view coding = Trim(item.substr(0, semi));
        if (!SameText(coding, "gzip") && coding != "*")
            continue;
        if (semi != std::string_view::npos) {
            std::string_view param = Trim(item.substr(semi + 1));
            if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                param.remove_prefix(2);
                if (std::all_of(param.begin(), param.end(), [](char c) { return c == '0' || c == '.'; }))
                    return false;
            }
        }
        return true;
    }
    return false;
}

// The security headers every dashboard reply carries: the page loads nothing from elsewhere,
// cannot be framed, and its types are not guessed.
void CommonHeaders(WebReply& reply)
{
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
}

// A reply that no cache keeps: errors and anything about a session.
WebReply Uncached(int status, std::string body, const char* type)
{
    WebReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", type);
    reply.headers.emplace_back("Cache-Control", "no-store");
    CommonHeaders(reply);
    return reply;
}

WebReply Plain(int status, std::string text) { return Uncached(status, std::move(text), "text/plain; charset=utf-8"); }

// Built through Qt so quotes and control characters in the message are escaped.
std::string ErrorJson(std::string_view message)
{
    QJsonObject o{{"error", QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()))}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Largest login body, also used as the limit for a shutdown request's body.
constexpr std::size_t kLoginBodyLimit = 4096;

}  // namespace

// First header whose name matches case-insensitively; a missing header and an empty one both give
// an empty view.
std::string_view WebRequest::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (SameText(key, name))
            return value;
    return {};
}

// Splits the Cookie header on semicolons and returns the value of the first pair whose name
// matches exactly, case included. Example: "a=1; s=xyz" with name s gives xyz.
std::string_view WebRequest::Cookie(std::string_view name) const
{
    std::string_view all = Header("Cookie");
    while (!all.empty()) {
        const std::size_t semi = all.find(';');
        const std::string_view pair = Trim(all.substr(0, semi));
        all = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return pair.substr(eq + 1);
    }
    return {};
}

std::string_view WebReply::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (SameText(key, name))
            return value;
    return {};
}

WebReply JsonReply(int status, std::string body) { return Uncached(status, std::move(body), "application/json"); }

// The mutex and session store are held by shared pointer so pending login callbacks keep them
// alive even after WebRoutes is gone.
WebRoutes::WebRoutes(WebOptions options, WebSessions::Clock clock, WebSessionLimits limits)
    : options_(std::move(options)),
      limits_(limits),
      mutex_(std::make_shared<std::mutex>()),
      sessions_(std::make_shared<WebSessions>(std::move(clock), limits))
{
}

bool WebRoutes::IsLoopback(std::string_view address)
{
    if (address == "::1")
        return true;
    if (address.starts_with("::ffff:"))
        address.remove_prefix(7);
    return address.starts_with("127.");
}

// Accepts one flat name of at most 128 letters, digits, dots, dashes and underscores; a leading
// dot, any .., and every slash are refused, so a name only names a file directly in the assets
// directory. Example: app.1a2b.js passes, sub/app.js does not.
bool WebRoutes::IsAssetName(std::string_view name)
{
    if (name.empty() || name.size() > 128 || name.front() == '.')
        return false;
    if (name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// Returns false for any path it does not serve, leaving the answer to the caller; for its own
// paths it always replies, with 405 for a method the path does not take. Login and Shutdown may
// reply later through their callbacks.
bool WebRoutes::Handle(const WebRequest& request, const Reply& reply)
{
    const std::string& path = request.path;
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (path == "/" || path == "/index.html") {
        reply(read ? Page(request) : Plain(405, "Method not allowed\n"));
        return true;
    }
    if (path.starts_with("/assets/")) {
        // The 8 characters of /assets/ are cut off; an empty remainder is refused by IsAssetName.
        reply(read ? Asset(request, std::string_view(path).substr(8)) : Plain(405, "Method not allowed\n"));
        return true;
    }
    // Matches only a configured UPS name; an unknown name falls through and ends as false.
    if (const WebOptions::Ups* ups = ShutdownTarget(path)) {
        if (request.method == "POST" || request.method == "DELETE")
            Shutdown(request, reply, *ups);
        else
            reply(JsonReply(405, ErrorJson("use POST (schedule) or DELETE (cancel)")));
        return true;
    }
    if (path == "/api/v1/session") {
        if (request.method == "POST")
            Login(request, reply);
        else if (read)
            reply(SessionState(request));
        else if (request.method == "DELETE")
            reply(Logout(request));
        else
            reply(JsonReply(405, ErrorJson("use GET, POST or DELETE")));
        return true;
    }
    return false;
}

WebReply WebRoutes::Page(const WebRequest& request) const
{
    // Read on every request, so a new build shows without a restart; a missing file is a 500
    // naming the expected path.
    const auto text = ReadFile(options_.webDir + "/index.html");
    if (!text)
        return Plain(500, "The dashboard is not installed: " + options_.webDir + "/index.html is missing\n");
    WebReply reply;
    reply.body = request.method == "HEAD" ? std::string() : *text;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // The page names its assets by hash; it must be asked for anew so a new build is seen.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.headers.emplace_back("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                               "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    reply.headers.emplace_back("X-Frame-Options", "DENY");
    CommonHeaders(reply);
    return reply;
}

WebReply WebRoutes::Asset(const WebRequest& request, std::string_view name) const
{
    if (!IsAssetName(name))
        return Plain(404, "Not found\n");
    const std::string file = options_.webDir + "/assets/" + std::string(name);
    // A precompressed name.gz is tried only when gzip is accepted; otherwise, or with no .gz file,
    // the plain file is served.
    const bool gzip = AcceptsGzip(request.Header("Accept-Encoding"));
    std::optional<std::string> body;
    bool compressed = false;
    if (gzip && (body = ReadFile(file + ".gz")))
        compressed = true;
    else
        body = ReadFile(file);
    if (!body)
        return Plain(404, "Not found\n");
    WebReply reply;
    reply.body = request.method == "HEAD" ? std::string() : std::move(*body);
    // Typed by the requested name, not the .gz file; Content-Encoding marks the compression.
    reply.headers.emplace_back("Content-Type", std::string(ContentType(name)));
    // Assets are named by content hash, so they may be cached unchanged for a year (31536000 s);
    // Vary keeps gzip and plain copies apart in caches.
    reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    reply.headers.emplace_back("Vary", "Accept-Encoding");
    if (compressed)
        reply.headers.emplace_back("Content-Encoding", "gzip");
    CommonHeaders(reply);
    return reply;
}

// No cookie or an unknown session gives an empty caller, read as not logged in; a known session on
// a method other than GET or HEAD without its CSRF token is marked forged; otherwise the user and
// allowed commands are copied out under the lock.
WebCaller WebRoutes::Authenticate(const WebRequest& request)
{
    WebCaller caller;
    const std::string_view cookie = request.Cookie(WebSessions::kCookieName);
    if (cookie.empty())
        return caller;
    std::lock_guard lock(*mutex_);
    const WebSession* session = sessions_->Find(cookie);
    if (!session)
        return caller;
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (!read && !WebSessions::TokenMatches(*session, request.Header("X-CSRF-Token"))) {
        caller.forged = true;
        return caller;
    }
    caller.hasSession = true;
    caller.user = session->user;
    caller.allowed = session->allowed;
    return caller;
}

void WebRoutes::Login(const WebRequest& request, const Reply& reply)
{
    // Checks run cheapest first and each refusal replies at once: transport, users file, body
    // size, JSON shape, user length, then the failed-login wait; only then is the password
    // checked.
    if (!request.tls && !IsLoopback(request.peerAddress)) {
        reply(JsonReply(403, ErrorJson("a password is accepted only over TLS or from this host")));
        return;
    }
    if (!options_.checkPassword) {
        reply(JsonReply(403, ErrorJson("no users file (--nut-users): nobody can log in")));
        return;
    }
    if (request.body.size() > kLoginBodyLimit) {
        reply(JsonReply(413, ErrorJson("login body too large")));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(request.body.data(), static_cast<qsizetype>(request.body.size())), &error);
    const QJsonObject o = doc.object();
    if (error.error != QJsonParseError::NoError || !o.value("user").isString() || !o.value("password").isString()) {
        reply(JsonReply(400, ErrorJson("send {\"user\": \"NAME\", \"password\": \"PASSWORD\"}")));
        return;
    }
    const std::string user = o.value("user").toString().toStdString();
    const std::string password = o.value("password").toString().toStdString();
    // Counted in UTF-8 bytes, so 64 is a byte limit.
    if (user.empty() || user.size() > 64) {
        reply(JsonReply(400, ErrorJson("user name: 1 to 64 characters")));
        return;
    }
    const std::string address = request.peerAddress;
    {
        std::lock_guard lock(*mutex_);
        // The wait is keyed by peer address and user name; Retry-After is whole seconds rounded
        // up, so 1500 ms gives 2.
        if (const int64_t wait = sessions_->LoginWaitMs(address, user); wait > 0) {
            WebReply r = JsonReply(429, ErrorJson("too many failed logins; try again later"));
            r.headers.emplace_back("Retry-After", std::to_string((wait + 999) / 1000));
            reply(r);
            return;
        }
    }
    const bool tls = request.tls;
    // Cookie lifetime in seconds, the shorter of the two limits: 1800000 ms idle and 43200000 ms
    // total give 1800.
    const int64_t maxAge = std::min(limits_.idleMs, limits_.lifetimeMs) / 1000;
    // The check may answer later, so no lock is held across it and the callback captures copies of
    // all it needs.
    options_.checkPassword(user, password,
                           [mutex = mutex_, sessions = sessions_, reply, user, address, tls,
                            maxAge](bool valid, std::vector<std::string> allowed) {
                               // Recording the result and opening the session happen under the
                               // lock, which is dropped before reply is called.
                               std::unique_lock lock(*mutex);
                               if (!valid) {
                                   sessions->LoginFailed(address, user);
                                   lock.unlock();
                                   reply(JsonReply(401, ErrorJson("wrong user name or password")));
                                   return;
                               }
                               sessions->LoginSucceeded(user);
                               const std::string id = sessions->Open(user, allowed);
                               const WebSession* s = sessions->Find(id);
                               QJsonArray commands;
                               for (const std::string& c : allowed)
                                   commands.append(QString::fromStdString(c));
                               QJsonObject o{{"user", QString::fromStdString(user)},
                                             {"commands", commands},
                                             {"csrf", QString::fromStdString(s->csrfToken)}};
                               lock.unlock();
                               WebReply r = JsonReply(200, QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
                               r.headers.emplace_back("Set-Cookie", WebSessions::CookieHeader(id, tls, maxAge));
                               reply(r);
                           });
}

const WebOptions::Ups* WebRoutes::ShutdownTarget(std::string_view path) const
{
    constexpr std::string_view kHead = "/api/v1/ups/", kTail = "/shutdown";
    // Needs at least one character between the prefix and /shutdown; the name is compared exactly,
    // first match wins.
    if (!path.starts_with(kHead) || !path.ends_with(kTail) || path.size() <= kHead.size() + kTail.size())
        return nullptr;
    const std::string_view name = path.substr(kHead.size(), path.size() - kHead.size() - kTail.size());
    for (const WebOptions::Ups& u : options_.ups)
        if (u.name == name)
            return &u;
    return nullptr;
}

void WebRoutes::Shutdown(const WebRequest& request, const Reply& reply, const WebOptions::Ups& ups)
{
    // The same right as the instant shutdown: a timed one ends the same way.
    const WebCaller caller = Authenticate(request);
    // 403 for a cookie sent without its token, 401 for no session at all.
    if (caller.forged) {
        reply(JsonReply(403, ErrorJson("missing or wrong X-CSRF-Token")));
        return;
    }
    if (!caller.hasSession) {
        WebReply r = JsonReply(401, ErrorJson("log in first"));
        reply(r);
        return;
    }
    if (std::find(caller.allowed.begin(), caller.allowed.end(), "load.off") == caller.allowed.end() &&
        std::find(caller.allowed.begin(), caller.allowed.end(), "all") == caller.allowed.end()) {
        reply(JsonReply(403, ErrorJson("user " + caller.user + " may not run load.off")));
        return;
    }
    if (!ups.schedule) {
        reply(JsonReply(501, ErrorJson("this monitor keeps no shutdown schedule for " + ups.name)));
        return;
    }
    // DELETE keeps these defaults: a cancel with an empty entry.
    ShutdownKind kind = ShutdownKind::Cancel;
    std::string entry;
    if (request.method == "POST") {
        constexpr const char* kForms =
            "send {\"now\": true}, {\"at\": \"HH:MM:SS\"} or {\"after\": \"HH:MM:SS\"}";
        if (request.body.size() > kLoginBodyLimit) {
            reply(JsonReply(413, ErrorJson("body too large")));
            return;
        }
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error).object();
        // Exactly one of now, at or after must be present; JSON that is not an object yields an
        // empty object and so fails this count.
        const int given = int(o.contains("now")) + int(o.contains("at")) + int(o.contains("after"));
        if (error.error != QJsonParseError::NoError || given != 1) {
            reply(JsonReply(400, ErrorJson(kForms)));
            return;
        }
        // A now key whose value is not true falls to the else branch, which reads the absent after
        // key as empty and refuses it with a 400.
        if (o.value("now").toBool()) {
            kind = ShutdownKind::Now;
        } else {
            const char* key = o.contains("at") ? "at" : "after";
            kind = o.contains("at") ? ShutdownKind::At : ShutdownKind::After;
            entry = o.value(key).toString().toStdString();
            // Shape only: eight characters, colons at positions 2 and 5, the rest digits or
            // colons; values such as 25:00:00 are left to the schedule's answer. The error echoes
            // at most 32 characters of the entry.
            const bool form = entry.size() == 8 && entry[2] == ':' && entry[5] == ':' &&
                              std::all_of(entry.begin(), entry.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':'; });
            if (!form) {
                reply(JsonReply(400, ErrorJson(std::string(key) + ": a time as HH:MM:SS, not '" + entry.substr(0, 32) + "'")));
                return;
            }
        }
    }
    // Replies when the schedule answers: 202 when accepted, 400 otherwise, with its text either
    // way.
    ups.schedule(kind, entry, [reply](bool accepted, std::string text) {
        QJsonObject o{{"accepted", accepted}, {"text", QString::fromStdString(text)}};
        reply(JsonReply(accepted ? 202 : 400, QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString()));
    });
}

WebReply WebRoutes::SessionState(const WebRequest& request)
{
    // Tells the page what it can offer before any login: whether login is required or possible,
    // whether a password may be sent from this peer, and whether any UPS has a schedule.
    QJsonObject o{{"loginRequired", options_.loginRequired}, {"loginOffered", bool(options_.checkPassword)},
                  {"passwordAllowed", request.tls || IsLoopback(request.peerAddress)},
                  {"schedule", std::any_of(options_.ups.begin(), options_.ups.end(),
                                           [](const WebOptions::Ups& u) { return bool(u.schedule); })}};
    std::lock_guard lock(*mutex_);
    const WebSession* s = sessions_->Find(request.Cookie(WebSessions::kCookieName));
    // No or unknown cookie still gives 200, with user null.
    if (!s) {
        o.insert("user", QJsonValue::Null);
        return JsonReply(200, QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
    }
    QJsonArray commands;
    for (const std::string& c : s->allowed)
        commands.append(QString::fromStdString(c));
    o.insert("user", QString::fromStdString(s->user));
    o.insert("commands", commands);
    o.insert("csrf", QString::fromStdString(s->csrfToken));
    return JsonReply(200, QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
}

WebReply WebRoutes::Logout(const WebRequest& request)
{
    // A forged request keeps its session; any other, even with no session, closes whatever the
    // cookie names, clears the cookie and gets 200.
    const WebCaller caller = Authenticate(request);
    if (caller.forged)
        return JsonReply(403, ErrorJson("missing or wrong X-CSRF-Token"));
    {
        std::lock_guard lock(*mutex_);
        sessions_->Close(request.Cookie(WebSessions::kCookieName));
    }
    WebReply r = JsonReply(200, "{\"user\":null}");
    r.headers.emplace_back("Set-Cookie", WebSessions::ClearingCookieHeader(request.tls));
    return r;
}

}  // namespace kestrin::http
