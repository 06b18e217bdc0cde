/*
 * Builds and starts the HTTP listener for one or more running monitors. AttachHttp checks the
 * flags, loads TLS and refuses duplicate UPS names. It then fills an ApiContext with each board's
 * reader, journal and poster, a command permission check and a slow-task runner. It builds a
 * RouteTable from the registered hooks, Basic authentication and the UPS and metrics routes, and
 * starts the HttpServer. Everything that must outlive the call hangs off an HttpAttachment
 * parented to the first driver, and boards reach the server only through a weak handle.
 */
#include "http_attach.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "basic_auth.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "http_server.h"
#include "http_tls.h"
#include "login_users.h"
#include "metrics_route.h"
#include "nut/nut_address.h"
#include "nut/nut_password_worker.h"
#include "nut/nut_server.h"
#include "nut/nut_users.h"
#include "ups_api.h"

namespace kestrin::http {

namespace {

std::vector<RouteHook>& Hooks()
{
    // This is a function-local static, so hooks added during other files' static initialization
    // find it already built; AttachHttp reads it once, so a hook added afterwards misses that
    // listener.
    static std::vector<RouteHook> hooks;
    return hooks;
}

// Slow work of the requests (reads of the history) one at a time, off the connections' thread.
// A few wait their turn; more are turned away with 503 rather than piling up.
class TaskThread {
public:
    // The thread starts from the constructor's member list; thread_ is declared last, so the
    // mutex, condition and queue exist before Run touches them.
    TaskThread() : thread_([this] { Run(); }) {}
    ~TaskThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        // Run checks stopping_ before looking at the queue, so tasks still waiting are destroyed
        // without running; join waits for a task already running.
        thread_.join();
    }
    bool Offer(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            // At most 16 tasks wait, not counting the one running; false tells the caller to
            // answer some other way.
            if (tasks_.size() >= kMostWaiting)
                return false;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return true;
    }

private:
    static constexpr std::size_t kMostWaiting = 16;
    void Run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs outside the lock so Offer can queue more in the meantime.
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

class HttpAttachment : public QObject {
public:
    // Parented to the first driver: Qt deletes it, and with it the server, the task thread and the
    // users, when that driver is destroyed.
    HttpAttachment(QObject* parent) : QObject(parent) {}
    // In this order: the server goes first, so no connection calls into what follows it.
    std::shared_ptr<const nut::NutUsers> users;
    std::shared_ptr<nut::NutPasswordWorker> worker;
    std::unique_ptr<TaskThread> slow;
    std::unique_ptr<HttpServer> server;
    // The board keeps its subscribers for good; they reach the server only while this lives.
    std::shared_ptr<HttpServer*> alive;
    ~HttpAttachment() override
    {
        // alive is reset first, so a board that notifies during teardown finds the weak handle
        // expired before the server is destroyed.
        alive.reset();
        server.reset();
    }
};

int64_t UtcNowMs()
{
    // This is wall-clock UTC in milliseconds, the same scale ParseTimeText returns.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void AddRouteHook(RouteHook hook)
{
    Hooks().push_back(std::move(hook));
}

// Both or neither, each readable, and the key the certificate's: otherwise no listener at all,
// rather than a dashboard that takes passwords in the clear when HTTPS was asked for.
std::unique_ptr<HttpTlsFront> LoadTls(const HttpFlags& flags, bool* ok)
{
    *ok = true;
    // With neither flag the listener is plain HTTP and ok stays true.
    if (flags.cert.empty() && flags.key.empty())
        return nullptr;
    *ok = false;
    if (flags.listen.empty()) {
        std::fprintf(stderr, "kestrin: --http-cert and --http-key need --http-listen [ADDR:]PORT\n");
        return nullptr;
    }
    if (flags.cert.empty() || flags.key.empty()) {
        std::fprintf(stderr, "kestrin: --http-cert and --http-key go together: HTTPS needs both the certificate "
                             "and its key\n");
        return nullptr;
    }
    std::string why;
    auto front = LoadHttpTls(flags.cert, flags.key, HttpTlsLimits{}, &why);
    if (!front) {
        std::fprintf(stderr, "kestrin: http: %s\n", why.c_str());
        return nullptr;
    }
    *ok = true;
    return front;
}

bool AttachHttp(MonitorDriver& driver, const HttpFlags& flags)
{
    return AttachHttp(std::vector<MonitorDriver*>{&driver}, flags);
}

bool AttachHttp(const std::vector<MonitorDriver*>& drivers, const HttpFlags& flags)
{
    bool tlsOk = false;
    std::unique_ptr<HttpTlsFront> tls = LoadTls(flags, &tlsOk);
    if (!tlsOk)
        return false;
    // With TLS checked but no listen address there is no HTTP face, and that is not a failure.
    if (flags.listen.empty())
        return true;
    if (drivers.empty()) {
        std::fprintf(stderr, "kestrin: --http-listen: there is no UPS to serve\n");
        return false;
    }
    std::vector<UpsBoard*> boards;
    for (MonitorDriver* d : drivers) {
        UpsBoard& board = UpsBoard::Of(*d);
        // The API finds a UPS by name: a second of the same name could never be reached.
        for (const UpsBoard* other : boards)
            if (other->Identity().name == board.Identity().name) {
                std::fprintf(stderr, "kestrin: --http-listen: two UPSes are named \"%s\"; give each a name of its own\n",
                             board.Identity().name.c_str());
                return false;
            }
        boards.push_back(&board);
    }
    // The first driver owns the attachment and lends its users file.
    MonitorDriver& driver = *drivers.front();
    nut::NutAddress address;
    quint16 port = 0;
    QString error;
    if (!nut::ParseNutListen(QString::fromStdString(flags.listen), &address, &port, &error)) {
        std::fprintf(stderr, "kestrin: --http-listen: %s\n", qPrintable(error));
        return false;
    }
    // This is refused early because logins are checked only against the users file.
    if (flags.loginRequired && flags.users.empty()) {
        std::fprintf(stderr, "kestrin: --http-login-required needs --nut-users: without a users file nobody could log in to "
                             "see anything\n");
        return false;
    }
    auto* attachment = new HttpAttachment(&driver);
    if (!flags.users.empty()) {
        LoginUsers logins;
        // The attachment is already a child of the driver, so it must be deleted here or it would
        // live on until the driver goes.
        if (!SharedLoginUsers(driver, flags.users, logins)) {
            delete attachment;
            return false;
        }
        attachment->users = std::move(logins.users);
        attachment->worker = std::move(logins.worker);
    }
    attachment->slow = std::make_unique<TaskThread>();

    auto context = std::make_shared<ApiContext>();
    for (UpsBoard* board : boards)
        context->ups.push_back({[board] { return board->Current(); }, &board->Journal(),
                                [board](UpsRequest request) { board->Post(request); }});
    // The users are captured by value because mayRun outlives this call.
    const std::shared_ptr<const nut::NutUsers> users = attachment->users;
    context->mayRun = [users](const std::string& user, const std::string& command) {
        // With no users file, or for an unknown user, nothing may run.
        const nut::NutUser* found = users ? users->Find(QString::fromStdString(user)) : nullptr;
        return found && found->MayRun(QString::fromStdString(command));
    };
    context->historyPath = flags.historyPath;
    TaskThread* slow = attachment->slow.get();
    context->runSlow = [slow](std::function<void()> task) {
        // The task holds the answer; one turned away answers at once.
        auto shared = std::make_shared<std::function<void()>>(std::move(task));
        if (!slow->Offer([shared] { (*shared)(); }))
            (*shared)();
    };
    context->nowMs = UtcNowMs;
    // There is one stream hub per UPS, in the same order as context->ups.
    for (const UpsFace& face : context->ups)
        context->hubs.push_back(std::make_shared<StreamHub>(face));

    auto routes = std::make_shared<RouteTable>();
    // Hook routes and steps go in first: Dispatch takes the first route that matches and tries the
    // steps in order, so the hooks' routes and steps come before Basic and the UPS routes.
    for (const RouteHook& hook : Hooks())
        hook(*routes);
    routes->AddAuthenticator(BasicAuthenticator(attachment->users, attachment->worker));
    routes->RequireLoginToView(flags.loginRequired);
    AddUpsRoutes(*routes, context);
    AddMetricsRoute(*routes, context);

    nut::RaiseOpenFileLimit();
    HttpServerOptions options;
    options.address = address.ToString();
    options.port = port;
    options.tls = std::move(tls);
    // These are read before options is moved into the server.
    const bool https = options.tls != nullptr;
    const std::string shown = options.address;
    attachment->server = std::make_unique<HttpServer>(std::move(options), routes, context->hubs, [](const std::string& line) {
        std::fprintf(stderr, "kestrin: http: %s\n", line.c_str());
    });
    std::string why;
    if (!attachment->server->Start(&why)) {
        std::fprintf(stderr, "kestrin: %s\n", why.c_str());
        // Deleting the attachment also drops the task thread and the users built above.
        delete attachment;
        return false;
    }
    HttpServer* server = attachment->server.get();
    // alive is set only after Start succeeds, so boards subscribe to a running server.
    attachment->alive = std::make_shared<HttpServer*>(server);
    for (UpsBoard* board : boards)
        board->Subscribe([weak = std::weak_ptr<HttpServer*>(attachment->alive)] {
            if (const auto s = weak.lock())
                (*s)->Publish();
        });
    // The connections read every board from their own thread: the face stops with the first
    // driver to go.
    QPointer<HttpAttachment> held(attachment);
    // The loop starts at 1 because the first driver already deletes the attachment as its parent.
    // Using the attachment as the context drops each connection once it is gone, and QPointer
    // makes a late signal delete nothing.
    for (std::size_t i = 1; i < drivers.size(); ++i)
        QObject::connect(drivers[i], &QObject::destroyed, attachment, [held] { delete held.data(); });
    std::fprintf(stderr, "kestrin: http: listening on %s port %u%s\n", shown.c_str(), server->Port(),
                 https ? " (HTTPS only)" : "");
    return true;
}

}  // namespace kestrin::http
