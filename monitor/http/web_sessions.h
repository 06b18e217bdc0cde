#pragma once
// Logins of the dashboard: sessions by cookie, the token a state-changing request must carry,
// and the brake on guessing passwords. Plain code on a clock the caller gives, so tests drive
// expiry and the brake without waiting; the HTTP face calls it from its own thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::http {

struct WebSession {
    std::string user;
    std::string csrfToken;
    // The instant commands the users file lets this user run.
    std::vector<std::string> allowed;
    int64_t createdMs = 0;
    int64_t lastSeenMs = 0;

    bool MayRun(std::string_view command) const;
};

struct WebSessionLimits {
    int64_t idleMs = 30 * 60 * 1000;
    int64_t lifetimeMs = 12 * 60 * 60 * 1000;
    std::size_t maxSessions = 1024;
    // After this many failures a key (an address or a user name) waits before its next try,
    // twice as long after each further failure, up to the longest wait.
    int freeFailures = 3;
    int64_t firstWaitMs = 1000;
    int64_t longestWaitMs = 60 * 1000;
    // How long a key's failures are remembered after its last one.
    int64_t failureMemoryMs = 15 * 60 * 1000;
    std::size_t maxTrackedKeys = 4096;
};

class WebSessions {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic
    // Random bytes for ids and tokens; tests may pass their own, the program never does.
    using RandomSource = std::function<std::string(std::size_t bytes)>;

    explicit WebSessions(Clock clock, WebSessionLimits limits = {}, RandomSource random = {});

    // A new session; returns its cookie value. The oldest session goes when the table is full.
    std::string Open(std::string user, std::vector<std::string> allowed);
    // The live session of a cookie value, its idle time restarted; null when unknown or expired.
    const WebSession* Find(std::string_view cookieValue);
    void Close(std::string_view cookieValue);
    // Constant time in the token's length, so a forger learns nothing from timing.
    static bool TokenMatches(const WebSession& session, std::string_view presented);
    // Ends every session of a user (their entry changed or was removed).
    void CloseAllOf(std::string_view user);
    std::size_t Count() const { return sessions_.size(); }

    // The login brake. Zero: the attempt may go ahead; else milliseconds until it may.
    int64_t LoginWaitMs(std::string_view address, std::string_view user);
    void LoginFailed(std::string_view address, std::string_view user);
    // A success clears the user's failures, never the address's: one good account must not
    // open the door to guessing at others from the same place.
    void LoginSucceeded(std::string_view user);

    // The cookie's attributes; `Secure` only under TLS, where the browser will send it back.
    static std::string CookieHeader(std::string_view value, bool tls, int64_t maxAgeSeconds);
    static std::string ClearingCookieHeader(bool tls);
    static constexpr std::string_view kCookieName = "kestrin_session";

private:
    struct Failures {
        int count = 0;
        int64_t lastMs = 0;
        int64_t notBeforeMs = 0;
    };
    void Expire(int64_t now);
    int64_t WaitFor(std::map<std::string, Failures, std::less<>>& table, std::string_view key, int64_t now);
    void Fail(std::map<std::string, Failures, std::less<>>& table, std::string_view key, int64_t now);
    std::string RandomToken();

    Clock clock_;
    WebSessionLimits limits_;
    RandomSource random_;
    std::map<std::string, WebSession, std::less<>> sessions_;
    std::map<std::string, Failures, std::less<>> addressFailures_;
    std::map<std::string, Failures, std::less<>> userFailures_;
};

}  // namespace kestrin::http
