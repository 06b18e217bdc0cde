#pragma once
// The dashboard's own routes over plain request and reply records, so tests drive them without
// a socket and the HTTP listener only carries bytes: the page, its assets (by content hash,
// gzip when the browser takes it), and the login session (open, ask, close).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web_sessions.h"

namespace kestrin::http {

struct WebRequest {
    std::string method{};  // "GET", "POST", ...
    std::string path{};    // without the query
    std::vector<std::pair<std::string, std::string>> headers{};  // names in any case
    std::string body{};
    std::string peerAddress{};  // "127.0.0.1", "::1", ...
    bool tls = false;

    std::string_view Header(std::string_view name) const;
    std::string_view Cookie(std::string_view name) const;
};

struct WebReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string_view Header(std::string_view name) const;
};

// Checks a password against the users file off the caller's thread and calls back, on any
// thread, with whether it held and the commands the user may run.
using PasswordCheck = std::function<void(const std::string& user, const std::string& password,
                                         std::function<void(bool valid, std::vector<std::string> allowed)>)>;

// A timed shutdown as the page asks for it; the listener hands it to the UPS's board.
enum class ShutdownKind { Now, At, After, Cancel };
using ScheduleShutdown = std::function<void(ShutdownKind kind, const std::string& entry,
                                            std::function<void(bool accepted, std::string text)> done)>;

struct WebOptions {
    // Where the built page lives: index.html and assets/.
    std::string webDir{};
    bool loginRequired = false;
    // Null: no users file, so nobody can log in and the page is read-only.
    PasswordCheck checkPassword{};
    // Each UPS by its name in the API's paths, with its own shutdown schedule (null: timed
    // shutdowns are not offered for it).
    struct Ups {
        std::string name;
        ScheduleShutdown schedule{};
    };
    std::vector<Ups> ups{};
};

// Who is asking, as far as the HTTP face's commands and reads are concerned.
struct WebCaller {
    bool hasSession = false;
    std::string user;
    std::vector<std::string> allowed;
    // A state-changing request with a session but without the right token: refuse it whole.
    bool forged = false;
};

class WebRoutes {
public:
    using Reply = std::function<void(WebReply)>;

    WebRoutes(WebOptions options, WebSessions::Clock clock, WebSessionLimits limits = {});

    // True when the route is the dashboard's; `reply` is then called once, perhaps later and
    // from another thread (a login waits for the password check).
    bool Handle(const WebRequest& request, const Reply& reply);

    // The session behind a request. A method other than GET and HEAD must carry the session's
    // token in X-CSRF-Token, or it counts as forged.
    WebCaller Authenticate(const WebRequest& request);
    bool LoginRequired() const { return options_.loginRequired; }

    // True for loopback peers: a password may come in the clear only from this host.
    static bool IsLoopback(std::string_view address);
    // "app.3f9c2a1b.js": a file name the asset route will look up; anything else is refused
    // before the file system is touched.
    static bool IsAssetName(std::string_view name);

private:
    WebReply Page(const WebRequest& request) const;
    WebReply Asset(const WebRequest& request, std::string_view name) const;
    void Login(const WebRequest& request, const Reply& reply);
    WebReply SessionState(const WebRequest& request);
    WebReply Logout(const WebRequest& request);
    void Shutdown(const WebRequest& request, const Reply& reply, const WebOptions::Ups& ups);
    // The UPS whose schedule `path` names, or null.
    const WebOptions::Ups* ShutdownTarget(std::string_view path) const;

    WebOptions options_;
    WebSessionLimits limits_;
    // Logins complete on the password checker's thread.
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<WebSessions> sessions_;
};

// JSON reply with the headers every API reply carries.
WebReply JsonReply(int status, std::string body);

}  // namespace kestrin::http
