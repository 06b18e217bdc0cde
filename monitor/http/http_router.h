#pragma once
// The routes of the HTTP face as a table: a feature adds rows (method, path pattern, handler)
// in its own files, and may add an authentication step that the routes needing a login try in
// the order added (a session cookie before HTTP Basic, say).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace kestrin::http {

struct RouteMatch {
    std::map<std::string, std::string, std::less<>> params;  // {name} segments, decoded
    std::string rest;                                        // what a trailing * matched
    std::map<std::string, std::string, std::less<>> query;   // decoded; the first of a repeated name
    std::string path;                                        // decoded
    std::optional<std::string> user;                         // set for routes that need a login

    const std::string* Query(std::string_view name) const;
};

using Handler = std::function<void(const HttpRequest&, const RouteMatch&, Respond)>;
// Calls `done` once, from any thread.
using Authenticator = std::function<void(const HttpRequest&, std::function<void(AuthOutcome)> done)>;

struct Route {
    std::string method;   // "GET", "POST", ...
    std::string pattern;  // "/api/v1/ups/{name}/events", "/assets/*"
    Handler handler;
    bool needsLogin = false;
    // Reachable without a login even when reads need one: the page's shell, its assets and the
    // session route, which are how a viewer logs in at all.
    bool open = false;
};

// Splits a target into its decoded path and query; false for a target that is not an origin
// form ("/path?query") or holds a bad %-escape.
bool SplitTarget(std::string_view target, std::string& path,
                 std::map<std::string, std::string, std::less<>>& query);
// %XY and, in a query, '+' for space; nothing for a bad escape or a NUL.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

class RouteTable {
public:
    void Add(Route route);
    void AddAuthenticator(Authenticator step);
    // Every route but the open ones needs a login, reads included.
    void RequireLoginToView(bool on) { viewNeedsLogin_ = on; }

    // Finds the route and runs it; 400, 404 and 405 (with Allow) are answered here. A route that
    // needs a login gets 401 with the Basic challenge when no step knows the requester.
    void Dispatch(const HttpRequest& request, Respond respond) const;

private:
    std::vector<Route> routes_;
    std::vector<Authenticator> authenticators_;
    bool viewNeedsLogin_ = false;
};

// 401 with the challenge every route that takes a login answers with.
HttpResponse LoginRequired(std::string_view text);

}  // namespace kestrin::http
