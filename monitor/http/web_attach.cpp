/*
 * Wires the dashboard into the HTTP face of one or more monitors. AttachWeb builds web options
 * from the flags: the page directory, a password check backed by the shared users file and its
 * worker, and one schedule callback per UPS that posts to that UPS's board. A route hook then adds
 * a session-cookie authenticator and the page, asset, session and shutdown routes, all served by
 * one shared WebRoutes. A heap-held attachment parented to the first driver keeps the users and
 * worker alive.
 */
#include "web_attach.h"

#include <QObject>

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "http_attach.h"
#include "http_router.h"
#include "login_users.h"
#include "nut_password_worker.h"
#include "nut_users.h"
#include "web_assets.h"
#include "web_routes.h"

namespace kestrin::http {

namespace {

// Monotonic milliseconds for the session clock, so a change of the wall clock does not move idle
// or lifetime limits.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

WebRequest ToWeb(const HttpRequest& request, const RouteMatch& match)
{
    WebRequest web;
    web.method = request.method;
    web.path = match.path;
    web.headers = request.headers;
    web.body = request.body;
    web.peerAddress = request.peerAddress;
    // Only the listener knows the peer for sure; a missing address is never taken for loopback.
    if (web.peerAddress.empty())
        web.peerAddress = request.loopbackPeer ? "127.0.0.1" : "unknown";
    else if (!request.loopbackPeer && WebRoutes::IsLoopback(web.peerAddress))
        web.peerAddress = "unknown";
    web.tls = request.tls;
    return web;
}

HttpResponse ToHttp(WebReply reply)
{
    HttpResponse response;
    response.status = reply.status;
    response.headers = std::move(reply.headers);
    response.body = std::move(reply.body);
    return response;
}

// Owns what the routes' checks use for as long as the monitor runs.
class WebAttachment : public QObject {
public:
    // Parented to a driver, so Qt destroys it, and with it the held users, worker and alive token,
    // along with that driver.
    explicit WebAttachment(QObject* parent) : QObject(parent) {}
    std::shared_ptr<const nut::NutUsers> users;
    std::shared_ptr<nut::NutPasswordWorker> worker;
    // Only its lifetime matters: weak copies handed to password checks expire once the attachment
    // is destroyed.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace

bool AttachWeb(MonitorDriver& driver, const WebFlags& flags)
{
    return AttachWeb(std::vector<MonitorDriver*>{&driver}, flags);
}

bool AttachWeb(const std::vector<MonitorDriver*>& drivers, const WebFlags& flags)
{
    // No listen address or no driver means no dashboard, which is not a failure.
    if (flags.listen.empty() || drivers.empty())
        return true;
    MonitorDriver& driver = *drivers.front();
    // Owned by the first driver from here on; the explicit delete below covers the one early
    // failure return.
    auto* attachment = new WebAttachment(&driver);
    WebOptions options;
    options.webDir = flags.webDir.empty() ? DefaultWebDir() : flags.webDir;
    options.loginRequired = flags.loginRequired;
    if (!flags.users.empty()) {
        LoginUsers logins;
        if (!SharedLoginUsers(driver, flags.users, logins)) {
            delete attachment;
            return false;
        }
        attachment->users = std::move(logins.users);
        attachment->worker = std::move(logins.worker);
        // Holds the users strongly but the worker and alive token weakly; once the worker is gone,
        // every check answers false with no commands.
        options.checkPassword = [users = attachment->users, worker = std::weak_ptr(attachment->worker),
                                 alive = std::weak_ptr<void>(attachment->alive)](
                                    const std::string& user, const std::string& password,
                                    std::function<void(bool, std::vector<std::string>)> done) {
            const auto w = worker.lock();
            if (!w)
                return done(false, {});
            w->Check(user, QByteArray::fromStdString(password),
                     [users, user, done](bool valid) {
                         // Commands come only with a valid password and a users entry of that
                         // name; a valid login with no entry gets an empty list, which Shutdown
                         // refuses.
                         std::vector<std::string> allowed;
                         if (const nut::NutUser* entry = valid ? users->Find(QString::fromStdString(user)) : nullptr)
                             for (const QString& a : entry->allowed)
                                 allowed.push_back(a.toStdString());
                         done(valid, std::move(allowed));
                     },
                     alive);
        };
    }
    // Each UPS's schedule goes to its own board, through its queued path.
    for (MonitorDriver* each : drivers) {
        UpsBoard& board = UpsBoard::Of(*each);
        options.ups.push_back({board.Identity().name, [&board](ShutdownKind kind, const std::string& entry,
                                                               std::function<void(bool, std::string)> done) {
                                   using K = ScheduleRequest::Kind;
                                   // Any kind other than Now, At or After becomes Cancel.
                                   const K k = kind == ShutdownKind::Now     ? K::Now
                                               : kind == ShutdownKind::At    ? K::At
                                               : kind == ShutdownKind::After ? K::After
                                                                             : K::Cancel;
                                   // The board's outcome comes back as accepted plus text, which
                                   // Shutdown turns into a 202 or 400 reply.
                                   board.PostSchedule({k, entry}, [done](ScheduleOutcome o) {
                                       done(o.accepted, std::move(o.text));
                                   });
                               }});
    }
    auto routes = std::make_shared<WebRoutes>(std::move(options), SteadyMs);

    AddRouteHook([routes](RouteTable& table) {
        // Before HTTP Basic: a session cookie names the user, and a cookie without the session's
        // token on a state-changing request is refused outright rather than passed on.
        table.AddAuthenticator([routes](const HttpRequest& request, std::function<void(AuthOutcome)> done) {
            // The path is split from the raw target here because authentication runs before any
            // route match; a request with neither a session nor a forged cookie leaves the outcome
            // at its defaults.
            RouteMatch match;
            std::map<std::string, std::string, std::less<>> query;
            SplitTarget(request.target, match.path, query);
            const WebCaller caller = routes->Authenticate(ToWeb(request, match));
            AuthOutcome outcome;
            if (caller.forged) {
                outcome.kind = AuthOutcome::Kind::Refused;
                outcome.status = 403;
                outcome.reason = "missing or wrong X-CSRF-Token";
            } else if (caller.hasSession) {
                outcome.kind = AuthOutcome::Kind::User;
                outcome.user = caller.user;
            }
            done(std::move(outcome));
        });
        // Every dashboard route shares this handler; a path WebRoutes does not claim gets a 404.
        const Handler handle = [routes](const HttpRequest& request, const RouteMatch& match, Respond respond) {
            const bool mine = routes->Handle(ToWeb(request, match), [respond](WebReply reply) {
                respond(ToHttp(std::move(reply)));
            });
            if (!mine)
                respond(ErrorResponse(404, "not found"));
        };
        for (const char* method : {"GET", "HEAD"}) {
            table.Add({method, "/", handle, false, true});
            table.Add({method, "/index.html", handle, false, true});
            table.Add({method, "/assets/*", handle, false, true});
        }
        for (const char* method : {"GET", "POST", "DELETE"})
            table.Add({method, "/api/v1/session", handle, false, true});
        // Shutdown takes POST to schedule and DELETE to cancel.
        for (const char* method : {"POST", "DELETE"})
            table.Add({method, "/api/v1/ups/{name}/shutdown", handle});
    });
    return true;
}

}  // namespace kestrin::http
