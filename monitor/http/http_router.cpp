/*
 * Routes requests to handlers and runs the authentication steps a route needs. Dispatch splits the
 * target into a decoded path and query, then walks the routes in order, matching each pattern
 * against the raw path segment by segment. It calls the handler at once, notes the methods that
 * would have matched for a 405, or starts the asynchronous Authenticate chain. That chain tries
 * the steps in order until one answers with a user or a refusal. Percent-decoding serves paths,
 * parameters and query pairs alike, and refuses bad escapes and NUL bytes.
 */
#include "http_router.h"

#include <algorithm>

namespace kestrin::http {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> Segments(std::string_view path)
{
    std::vector<std::string_view> out;
    // A leading '/' is assumed: "/a/b" gives a and b, "/" gives one empty segment, and "/a/" gives
    // a and an empty last segment, so a trailing slash does not match "/a".
    std::size_t i = 1;  // past the leading '/'
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Matches raw (still encoded) segments, so an encoded '/' in a name cannot shift the route.
bool Match(std::string_view pattern, std::string_view rawPath, RouteMatch& m)
{
    const auto want = Segments(pattern);
    const auto have = Segments(rawPath);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string_view w = want[i];
        if (w == "*") {
            std::string rest;
            for (std::size_t j = i; j < have.size(); ++j) {
                const auto part = PercentDecode(have[j], false);
                if (!part)
                    return false;
                if (j > i)
                    rest += '/';
                rest += *part;
            }
            m.rest = std::move(rest);
            return true;
        }
        if (i >= have.size())
            return false;
        // Parameter values are decoded before they are stored, so %2F becomes '/' inside the value
        // without making a new segment; an empty value fails.
        if (w.size() > 2 && w.front() == '{' && w.back() == '}') {
            const auto value = PercentDecode(have[i], false);
            if (!value || value->empty())
                return false;
            m.params[std::string(w.substr(1, w.size() - 2))] = *value;
        } else if (w != have[i]) {
            return false;
        }
    }
    // Without a *, the segment counts must agree, so extra request segments fail.
    return want.size() == have.size();
}

void Authenticate(std::shared_ptr<const std::vector<Authenticator>> steps, std::size_t next,
                  std::shared_ptr<const HttpRequest> request, std::function<void(AuthOutcome)> done)
{
    // When every step has passed the request on, the caller gets NotPresented.
    if (next >= steps->size()) {
        done({});
        return;
    }
    const Authenticator& step = (*steps)[next];
    // steps and request travel inside the callback, so they stay alive when a step answers later
    // from another thread.
    step(*request, [steps, next, request, done = std::move(done)](AuthOutcome outcome) mutable {
        if (outcome.kind != AuthOutcome::Kind::NotPresented)
            done(std::move(outcome));
        else
            Authenticate(std::move(steps), next + 1, std::move(request), std::move(done));
    });
}

}  // namespace

const std::string* RouteMatch::Query(std::string_view name) const
{
    const auto it = query.find(name);
    return it == query.end() ? nullptr : &it->second;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A % needs two characters after it: "%2" at the end fails, while "%2F" decodes to
            // '/'.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // NUL is refused whether it appears literally or as %00.
        if (c == '\0')
            return std::nullopt;
        out += c;
    }
    return out;
}

bool SplitTarget(std::string_view target, std::string& path,
                 std::map<std::string, std::string, std::less<>>& query)
{
    if (target.empty() || target.front() != '/')
        return false;
    const std::size_t mark = target.find('?');
    const std::string_view rawPath = target.substr(0, mark);
    // The whole path is decoded for handlers and messages, while routing uses the raw one.
    const auto decoded = PercentDecode(rawPath, false);
    if (!decoded)
        return false;
    path = *decoded;
    query.clear();
    if (mark == std::string_view::npos)
        return true;
    std::string_view rest = target.substr(mark + 1);
    const std::size_t hash = rest.find('#');
    // Anything after a '#' is dropped.
    rest = rest.substr(0, hash);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pairs from "&&" or a trailing '&' are skipped; a name without '=' gets an empty
        // value.
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        const auto name = PercentDecode(pair.substr(0, eq), true);
        const auto value =
            PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!name || !value)
            return false;
        query.emplace(*name, *value);  // the first of a repeated name stands
    }
    return true;
}

HttpResponse LoginRequired(std::string_view text)
{
    HttpResponse r = ErrorResponse(401, text);
    // This challenge makes browsers prompt for a name and password.
    r.Set("WWW-Authenticate", "Basic realm=\"kestrin\", charset=\"UTF-8\"");
    return r;
}

void RouteTable::Add(Route route)
{
    routes_.push_back(std::move(route));
}

void RouteTable::AddAuthenticator(Authenticator step)
{
    authenticators_.push_back(std::move(step));
}

void RouteTable::Dispatch(const HttpRequest& request, Respond respond) const
{
    RouteMatch match;
    if (!SplitTarget(request.target, match.path, match.query)) {
        respond(ErrorResponse(400, "the request target is not a path with an optional query, or holds a bad %-escape"));
        return;
    }
    const std::string_view target = request.target;
    const std::string_view rawPath = target.substr(0, target.find('?'));
    std::vector<std::string> allowed;
    for (const Route& route : routes_) {
        RouteMatch m = match;
        if (!Match(route.pattern, rawPath, m))
            continue;
        // A GET route also serves HEAD, and the handler sees the method as it was sent.
        const bool head = request.method == "HEAD" && route.method == "GET";
        // When the path matches but the method does not, the method is noted for a 405 and the
        // search goes on, so a later route with both matching still wins.
        if (route.method != request.method && !head) {
            if (std::find(allowed.begin(), allowed.end(), route.method) == allowed.end())
                allowed.push_back(route.method);
            continue;
        }
        // No authentication is run when the route does not demand a login and is either open or
        // views need no login.
        if (!route.needsLogin && (route.open || !viewNeedsLogin_)) {
            route.handler(request, m, std::move(respond));
            return;
        }
        // These are copied into shared holders because Dispatch returns before the steps may
        // answer; the caller's request is not kept.
        auto steps = std::make_shared<const std::vector<Authenticator>>(authenticators_);
        auto held = std::make_shared<const HttpRequest>(request);
        Authenticate(steps, 0, held,
                     [held, m = std::move(m), handler = route.handler, respond = std::move(respond)](
                         AuthOutcome outcome) mutable {
                         switch (outcome.kind) {
                         case AuthOutcome::Kind::NotPresented:
                             respond(LoginRequired("this needs a login"));
                             return;
                         case AuthOutcome::Kind::Refused:
                             // A 401 refusal carries the challenge so the client can try again; a
                             // 403 means the credential may not come this way, so there is no
                             // challenge.
                             respond(outcome.status == 401 ? LoginRequired(outcome.reason)
                                                           : ErrorResponse(outcome.status, outcome.reason));
                             return;
                         case AuthOutcome::Kind::User:
                             m.user = std::move(outcome.user);
                             handler(*held, m, std::move(respond));
                             return;
                         }
                     });
        return;
    }
    if (!allowed.empty()) {
        std::string list;
        for (const std::string& method : allowed)
            list += (list.empty() ? "" : ", ") + method;
        // HEAD is implied wherever GET is allowed, so POST-only and GET routes on one path give
        // "POST, GET, HEAD".
        if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end())
            list += ", HEAD";
        HttpResponse r = ErrorResponse(405, "method " + request.method + " is not allowed here; allowed: " + list);
        r.Set("Allow", list);
        respond(std::move(r));
        return;
    }
    // When no route matched at all, the answer is 404 naming the decoded path.
    respond(ErrorResponse(404, "no such resource: " + match.path));
}

}  // namespace kestrin::http
