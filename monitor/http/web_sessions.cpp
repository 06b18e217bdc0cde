/*
 * Keeps the dashboard's login sessions and its failed-login brake in maps keyed by cookie value,
 * address and user name, all timed by the clock the caller gives. Open draws a session id and a
 * separate CSRF token, each 32 random bytes in base64url. Find expires or refreshes one session as
 * it looks it up, while Open sweeps out every expired session first. Failures are counted per
 * address and per user in two bounded tables, and LoginWaitMs reports the longer wait of the two.
 * Nothing here locks, so callers must keep it to one thread at a time.
 */
#include "web_sessions.h"

#include <QRandomGenerator>

#include <algorithm>

namespace kestrin::http {

namespace {

// Each byte is drawn from Qt's system generator as a value in 0..255.
std::string SystemRandom(std::size_t bytes)
{
    std::string out(bytes, '\0');
    auto* generator = QRandomGenerator::system();
    for (char& c : out)
        c = static_cast<char>(generator->bounded(256));
    return out;
}

// URL- and cookie-safe without escaping.
std::string Base64Url(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // Bits go into acc eight at a time and come out six at a time from the top of what is pending.
    // The mask drops any older bits above them, so acc wrapping around does no harm. 32 bytes are
    // 256 bits: 42 full characters with 4 bits left over.
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // Leftover bits are padded on the right with zeros into one last character and no '=' is
    // added, so 32 bytes always become 43 characters.
    if (bits > 0)
        out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

}  // namespace

bool WebSession::MayRun(std::string_view command) const
{
    // An entry of "all" grants every command.
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& a) { return a == command || a == "all"; });
}

// A null random source falls back to the system generator.
WebSessions::WebSessions(Clock clock, WebSessionLimits limits, RandomSource random)
    : clock_(std::move(clock)), limits_(limits), random_(random ? std::move(random) : SystemRandom)
{
}

std::string WebSessions::RandomToken()
{
    return Base64Url(random_(32));
}

std::string WebSessions::Open(std::string user, std::vector<std::string> allowed)
{
    const int64_t now = clock_();
    Expire(now);
    // After expiry, the least recently seen sessions are dropped until there is room for one more.
    while (sessions_.size() >= limits_.maxSessions && !sessions_.empty()) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastSeenMs < b.second.lastSeenMs;
        });
        sessions_.erase(oldest);
    }
    std::string id;
    // The id is drawn again until it is unused, so a new login never takes over a live session.
    do
        id = RandomToken();
    while (sessions_.count(id) != 0);
    // The CSRF token is drawn apart from the id, so knowing the cookie does not reveal it.
    // Creation and last-seen both start at now.
    WebSession session{std::move(user), RandomToken(), std::move(allowed), now, now};
    sessions_.emplace(id, std::move(session));
    return id;
}

void WebSessions::Expire(int64_t now)
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const WebSession& s = it->second;
        // A session ends exactly idleMs after it was last seen or lifetimeMs after it opened. With
        // the defaults that is 30 minutes idle or 12 hours in all, whichever comes first.
        if (now - s.lastSeenMs >= limits_.idleMs || now - s.createdMs >= limits_.lifetimeMs)
            it = sessions_.erase(it);
        else
            ++it;
    }
}

const WebSession* WebSessions::Find(std::string_view cookieValue)
{
    if (cookieValue.empty())
        return nullptr;
    const int64_t now = clock_();
    auto it = sessions_.find(cookieValue);
    if (it == sessions_.end())
        return nullptr;
    WebSession& s = it->second;
    // Only this entry is checked and dropped here; other expired sessions stay until the next
    // Open.
    if (now - s.lastSeenMs >= limits_.idleMs || now - s.createdMs >= limits_.lifetimeMs) {
        sessions_.erase(it);
        return nullptr;
    }
    // The pointer stays valid until this entry is erased, because map nodes do not move. A later
    // Open, Close or CloseAllOf may erase it.
    s.lastSeenMs = now;
    return &s;
}

void WebSessions::Close(std::string_view cookieValue)
{
    if (auto it = sessions_.find(cookieValue); it != sessions_.end())
        sessions_.erase(it);
}

void WebSessions::CloseAllOf(std::string_view user)
{
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.user == user; });
}

bool WebSessions::TokenMatches(const WebSession& session, std::string_view presented)
{
    const std::string& expected = session.csrfToken;
    // Only a length mismatch returns early; an empty stored token matches nothing.
    if (expected.empty() || presented.size() != expected.size())
        return false;
    unsigned char diff = 0;
    // Differences are OR-ed over every byte instead of stopping at the first mismatch.
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ presented[i]);
    return diff == 0;
}

int64_t WebSessions::WaitFor(std::map<std::string, Failures, std::less<>>& table, std::string_view key, int64_t now)
{
    auto it = table.find(key);
    if (it == table.end())
        return 0;
    // A key with no failure for failureMemoryMs is forgotten and may try again at once.
    if (now - it->second.lastMs >= limits_.failureMemoryMs) {
        table.erase(it);
        return 0;
    }
    return std::max<int64_t>(0, it->second.notBeforeMs - now);
}

void WebSessions::Fail(std::map<std::string, Failures, std::less<>>& table, std::string_view key, int64_t now)
{
    auto it = table.find(key);
    if (it == table.end()) {
        // Bounded: forget what has gone quiet, then the stalest key.
        if (table.size() >= limits_.maxTrackedKeys) {
            std::erase_if(table, [&](const auto& e) { return now - e.second.lastMs >= limits_.failureMemoryMs; });
            if (table.size() >= limits_.maxTrackedKeys)
                table.erase(std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
                    return a.second.lastMs < b.second.lastMs;
                }));
        }
        it = table.emplace(std::string(key), Failures{}).first;
    }
    Failures& f = it->second;
    ++f.count;
    f.lastMs = now;
    // With the defaults (3 free, 1000 ms first, 60000 ms longest), failures 1 to 3 set no wait.
    // The 4th waits 1 s and the 5th 2 s; the 10th would be 64 s and is capped at 60 s.
    const int over = f.count - limits_.freeFailures;
    if (over > 0) {
        int64_t wait = limits_.firstWaitMs;
        // Doubling stops once the cap is reached, so a long run of failures cannot overflow wait.
        for (int i = 1; i < over && wait < limits_.longestWaitMs; ++i)
            wait *= 2;
        // The wait is counted from this failure.
        f.notBeforeMs = now + std::min(wait, limits_.longestWaitMs);
    }
}

int64_t WebSessions::LoginWaitMs(std::string_view address, std::string_view user)
{
    const int64_t now = clock_();
    // The attempt is held back if either its address or its user name is braked.
    return std::max(WaitFor(addressFailures_, address, now), WaitFor(userFailures_, user, now));
}

void WebSessions::LoginFailed(std::string_view address, std::string_view user)
{
    const int64_t now = clock_();
    Fail(addressFailures_, address, now);
    Fail(userFailures_, user, now);
}

void WebSessions::LoginSucceeded(std::string_view user)
{
    if (auto it = userFailures_.find(user); it != userFailures_.end())
        userFailures_.erase(it);
}

std::string WebSessions::CookieHeader(std::string_view value, bool tls, int64_t maxAgeSeconds)
{
    std::string header = std::string(kCookieName) + "=" + std::string(value) +
                         "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAgeSeconds);
    if (tls)
        header += "; Secure";
    return header;
}

std::string WebSessions::ClearingCookieHeader(bool tls)
{
    // An empty value with Max-Age=0 tells the browser to drop the cookie.
    return CookieHeader("", tls, 0);
}

}  // namespace kestrin::http
