/*
 * Exercises WebSessions directly, using a clock that the fixture owns. It covers opening, finding
 * and closing sessions, idle and lifetime expiry, eviction from a full table, CSRF token
 * comparison, login back-off by address and by user, and the text of the cookie headers. Calling
 * Find counts as use and keeps a session from going idle.
 */
#include "web_sessions.h"

#include <gtest/gtest.h>

namespace kestrin::http {
namespace {

struct Fixture {
    int64_t now = 1'000'000;
    WebSessionLimits limits;
    // Members are initialised in declaration order, so `now` and `limits` exist before `sessions`
    // captures this and receives the limits.
    WebSessions sessions{[this] { return now; }, limits};
    Fixture() = default;
    // The constructor passes `l` to WebSessions itself, so the custom limits take effect rather
    // than the defaults.
    explicit Fixture(WebSessionLimits l) : limits(l), sessions([this] { return now; }, l) {}
};

TEST(WebSessions, OpenFindAndClose)
{
    Fixture f;
    const std::string a = f.sessions.Open("alice", {"beeper.mute"});
    const std::string b = f.sessions.Open("bob", {"all"});
    EXPECT_NE(a, b);
    EXPECT_GE(a.size(), 43u);  // 256 random bits
    const WebSession* s = f.sessions.Find(a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->user, "alice");
    EXPECT_TRUE(s->MayRun("beeper.mute"));
    EXPECT_FALSE(s->MayRun("load.off"));
    EXPECT_TRUE(f.sessions.Find(b)->MayRun("load.off"));
    EXPECT_NE(f.sessions.Find(a)->csrfToken, f.sessions.Find(b)->csrfToken);
    f.sessions.Close(a);
    EXPECT_EQ(f.sessions.Find(a), nullptr);
    // Empty and unknown ids find nothing.
    EXPECT_EQ(f.sessions.Find(""), nullptr);
    EXPECT_EQ(f.sessions.Find("forged"), nullptr);
    // CloseAllOf ends every session of the named user.
    f.sessions.CloseAllOf("bob");
    EXPECT_EQ(f.sessions.Find(b), nullptr);
}

TEST(WebSessions, IdleAndLifetimeExpiry)
{
    Fixture f;
    const std::string id = f.sessions.Open("alice", {});
    // Use keeps it alive while idle spells stay short...
    for (int i = 0; i < 10; ++i) {
        // Each step stays one millisecond under the idle limit. The loop stops before the lifetime
        // runs out, so only the idle rule is being tested.
        f.now += f.limits.idleMs - 1;
        if (f.now - 1'000'000 >= f.limits.lifetimeMs)
            break;
        ASSERT_NE(f.sessions.Find(id), nullptr) << i;
    }
    // ...an idle spell of the full length ends it.
    const std::string other = f.sessions.Open("bob", {});
    f.now += f.limits.idleMs;
    EXPECT_EQ(f.sessions.Find(other), nullptr);
    // And use never stretches it past its lifetime.
    const std::string busy = f.sessions.Open("carol", {});
    const int64_t opened = f.now;
    while (f.now - opened < f.limits.lifetimeMs - 60'000) {
        f.now += 60'000;
        ASSERT_NE(f.sessions.Find(busy), nullptr);
    }
    // Exactly one lifetime after opening, the session is gone even though it was used a minute
    // earlier.
    f.now = opened + f.limits.lifetimeMs;
    EXPECT_EQ(f.sessions.Find(busy), nullptr);
}

TEST(WebSessions, FullTableDropsTheStalest)
{
    WebSessionLimits l;
    l.maxSessions = 3;
    Fixture f(l);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(f.sessions.Open("u" + std::to_string(i), {}));
        f.now += 1000;
    }
    // Find refreshes the first session's last use. That leaves the second session, opened at
    // +1000, as the least recently used, and it is the one dropped when the fourth opens.
    f.sessions.Find(ids[0]);  // the first is used again; the second is now the stalest
    f.now += 1000;
    ids.push_back(f.sessions.Open("u3", {}));
    EXPECT_EQ(f.sessions.Count(), 3u);
    EXPECT_NE(f.sessions.Find(ids[0]), nullptr);
    EXPECT_EQ(f.sessions.Find(ids[1]), nullptr);
    EXPECT_NE(f.sessions.Find(ids[3]), nullptr);
}

TEST(WebSessions, TokenMatchesOnlyItself)
{
    Fixture f;
    const WebSession* s = f.sessions.Find(f.sessions.Open("alice", {}));
    ASSERT_NE(s, nullptr);
    const std::string token = s->csrfToken;
    EXPECT_TRUE(WebSessions::TokenMatches(*s, token));
    std::string flipped = token;
    // Changes only the last character, giving a token of the same length that differs in one
    // place.
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    for (std::string_view wrong : {std::string_view(), std::string_view(flipped),
                                   std::string_view(token).substr(0, token.size() - 1)})
        EXPECT_FALSE(WebSessions::TokenMatches(*s, wrong)) << wrong;
}

TEST(WebSessions, FailedLoginsSlowDownByAddressAndByUser)
{
    Fixture f;
    // Failures up to freeFailures cost nothing; the next failure imposes firstWaitMs.
    for (int i = 0; i < f.limits.freeFailures; ++i) {
        EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "alice"), 0);
        f.sessions.LoginFailed("10.0.0.1", "alice");
    }
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "alice"), 0);  // still free
    f.sessions.LoginFailed("10.0.0.1", "alice");
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "alice"), f.limits.firstWaitMs);
    // The same user from elsewhere, and another user from the same address, wait too.
    EXPECT_GT(f.sessions.LoginWaitMs("10.0.0.2", "alice"), 0);
    EXPECT_GT(f.sessions.LoginWaitMs("10.0.0.1", "bob"), 0);
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.2", "bob"), 0);
    // Doubling, capped.
    f.now += f.limits.firstWaitMs;
    f.sessions.LoginFailed("10.0.0.1", "alice");
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "alice"), 2 * f.limits.firstWaitMs);
    for (int i = 0; i < 20; ++i)
        f.sessions.LoginFailed("10.0.0.1", "alice");
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "alice"), f.limits.longestWaitMs);
    // A success clears the user's count but not the address's.
    f.sessions.LoginSucceeded("alice");
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.2", "alice"), 0);
    EXPECT_GT(f.sessions.LoginWaitMs("10.0.0.1", "carol"), 0);
    // Forgotten after a quiet spell.
    f.now += f.limits.failureMemoryMs;
    EXPECT_EQ(f.sessions.LoginWaitMs("10.0.0.1", "carol"), 0);
}

TEST(WebSessions, CookieAttributes)
{
    // The cookie is path-wide, HttpOnly and SameSite=Strict, and Secure is appended only when the
    // second argument is true.
    EXPECT_EQ(WebSessions::CookieHeader("abc", false, 1800),
              "kestrin_session=abc; Path=/; HttpOnly; SameSite=Strict; Max-Age=1800");
    EXPECT_EQ(WebSessions::CookieHeader("abc", true, 1800),
              "kestrin_session=abc; Path=/; HttpOnly; SameSite=Strict; Max-Age=1800; Secure");
    EXPECT_NE(WebSessions::ClearingCookieHeader(false).find("Max-Age=0"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::http
