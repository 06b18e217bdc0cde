// The power-race flag: only Kestrin's own, written during this boot, counts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "power_flag.h"

namespace kestrin::policy {
namespace {

// Writes the bytes exactly, creating or truncating the file. No mode is set, so tests that depend
// on one chmod afterwards.
void Put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Walks one flag through its life. It is absent, then written and valid for this boot, then
// rewritten and stale for any other boot id. After removal it is absent, and removing it again
// succeeds on nothing.
TEST(PowerFlag, WrittenCheckedAndRemoved)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("killpower").toStdString();
    const std::string boot = CurrentBootId();
    ASSERT_FALSE(boot.empty());
    std::string detail, error;
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Absent);
    ASSERT_TRUE(WriteFlag(path, boot, &error)) << error;
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Valid);
    ASSERT_TRUE(WriteFlag(path, boot, &error)) << "rewriting our own flag: " << error;
    EXPECT_EQ(CheckFlag(path, "another-boot", &detail), FlagState::Stale);
    EXPECT_TRUE(RemoveFlag(path, &error)) << error;
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Absent);
    EXPECT_TRUE(RemoveFlag(path, &error)) << "nothing there is fine";
}

TEST(PowerFlag, ForeignFilesAreNeitherTrustedNorTouched)
{
    QTemporaryDir dir;
    const std::string boot = CurrentBootId();
    const std::string path = dir.filePath("killpower").toStdString();
    const std::string target = dir.filePath("precious").toStdString();
    const struct {
        const char* name;
        std::string content;
    } foreign[] = {
        {"empty", ""},
        {"someone else's flag", "killpower\n"},
        {"ours plus more", FlagContent(boot) + "x\n"},
        {"ours without its line end", FlagContent(boot).substr(0, FlagContent(boot).size() - 1)},
    };
    std::string detail, error;
    // Each content is refused by all three calls and left byte for byte as it was. A missing line
    // end or one extra line is enough to make a file foreign.
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.name);
        Put(path, f.content);
        EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Foreign);
        EXPECT_FALSE(WriteFlag(path, boot, &error));
        EXPECT_FALSE(RemoveFlag(path, &error));
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f.content);
    }
    // A link to our own valid flag is still not a flag: a link could point anywhere.
    ::unlink(path.c_str());
    Put(target, FlagContent(boot));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Foreign);
    EXPECT_FALSE(RemoveFlag(path, &error));
    // The link's target still exists after the refused removal.
    EXPECT_EQ(::access(target.c_str(), F_OK), 0);
    // And a folder.
    ::unlink(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Foreign);
}

// Who could have written it, and when. Checked against real files in a real folder: a flag is
// trusted only when nobody but root or the monitor's user could have put it there, and only for
// as long as a power-off takes.
struct Placement {
    const char* name;
    // fileMode and folderMode are applied with chmod after the flag is written, the file first.
    mode_t fileMode;
    mode_t folderMode;
    int ageSeconds;  // negative: written "in the future"
    FlagState expected;
};

// Age boundaries: exactly kFlagLifetime seconds is still valid, one more second is stale, and any
// negative age is stale. Mode boundaries: a folder writable by its group is accepted while a file
// writable by its group is not, and a sticky world-writable folder is still unsafe.
const Placement kPlacements[] = {
    {"just written, owner-writable, private folder", 0644, 0700, 0, FlagState::Valid},
    {"read-only flag in a shared but safe folder", 0400, 0755, 30, FlagState::Valid},
    {"folder writable by its group only", 0644, 0775, 0, FlagState::Valid},
    {"nearly at the end of its life", 0644, 0755, static_cast<int>(kFlagLifetime.count()), FlagState::Valid},
    {"past its life: the host stayed up", 0644, 0755, static_cast<int>(kFlagLifetime.count()) + 1, FlagState::Stale},
    {"a day old", 0600, 0700, 86400, FlagState::Stale},
    {"written in the future", 0644, 0700, -120, FlagState::Stale},
    {"writable by its group", 0664, 0700, 0, FlagState::Unsafe},
    {"writable by others", 0646, 0700, 0, FlagState::Unsafe},
    {"folder writable by others", 0644, 0757, 0, FlagState::Unsafe},
    {"folder like /tmp (sticky, writable by all)", 0644, 01777, 0, FlagState::Unsafe},
    {"unsafe and stale: unsafe is said first", 0666, 0777, 86400, FlagState::Unsafe},
};

// Starts from this boot's check and fixes its clock at now, so each placement's age is exact and
// does not depend on how long the test takes.
FlagCheck CheckAt(std::chrono::seconds now)
{
    FlagCheck check = ThisBootsCheck();
    check.now = now;
    return check;
}

TEST(PowerFlag, TrustedOnlyWhenNobodyElseCouldHaveWrittenItAndOnlyForAWhile)
{
    QTemporaryDir root;
    const std::string boot = CurrentBootId();
    const std::chrono::seconds now{100000};
    int index = 0;
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        // Each placement gets its own numbered folder, so no mode carries over from one row to the
        // next.
        const std::string folder = root.filePath(QString::number(index++)).toStdString();
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string path = folder + "/killpower";
        Put(path, FlagContent(boot, now - std::chrono::seconds(p.ageSeconds)));
        ASSERT_EQ(::chmod(path.c_str(), p.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), p.folderMode), 0);
        std::string detail;
        EXPECT_EQ(CheckFlag(path, CheckAt(now), &detail), p.expected) << detail;
        // Every refusal must explain itself in detail.
        if (p.expected != FlagState::Valid) {
            EXPECT_FALSE(detail.empty());
        }
        ::chmod(folder.c_str(), 0700);
    }
}

TEST(PowerFlag, AFlagOfAnOlderVersionCarriesNoTimeAndIsNotTrusted)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("killpower").toStdString();
    const std::string boot = CurrentBootId();
    Put(path, "Kestrin kill-power flag\nboot " + boot + "\n");
    std::string detail, error;
    // Content without a time line is stale, with a detail saying there is no time. RemoveFlag
    // still accepts it as the monitor's own and deletes it.
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Stale);
    EXPECT_NE(detail.find("no time"), std::string::npos) << detail;
    // Still ours: the monitor clears it at start.
    EXPECT_TRUE(RemoveFlag(path, &error)) << error;
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
}

// Another user's file (needs root to make one) is refused whatever it holds, and the monitor
// does not write its own flag into a folder anyone may write.
TEST(PowerFlag, AFlagOwnedBySomeoneElseIsNeverTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QTemporaryDir dir;
    const std::string path = dir.filePath("killpower").toStdString();
    const std::string boot = CurrentBootId();
    Put(path, FlagContent(boot));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::string detail, error;
    // The flag is valid while owned by root, so the chown alone is what makes it unsafe.
    ASSERT_EQ(CheckFlag(path, boot, &detail), FlagState::Valid) << detail;
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Unsafe);
    EXPECT_NE(detail.find("owned by uid " + std::to_string(nobody->pw_uid)), std::string::npos) << detail;
    EXPECT_FALSE(WriteFlag(path, boot, &error)) << "someone else's file is left alone";
    // The same owner counts as the monitor's own when the check is told so.
    FlagCheck check = ThisBootsCheck();
    // owners lists further user ids that the check accepts as the monitor's own.
    check.owners.push_back(nobody->pw_uid);
    EXPECT_EQ(CheckFlag(path, check, &detail), FlagState::Valid) << detail;
}

TEST(PowerFlag, NotWrittenIntoAFolderAnyoneMayWrite)
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath("open").toStdString();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // 01777 gives a folder like /tmp. WriteFlag refuses it, says why and creates nothing.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    std::string error;
    EXPECT_FALSE(WriteFlag(folder + "/killpower", CurrentBootId(), &error));
    EXPECT_NE(error.find("writable by others"), std::string::npos) << error;
    EXPECT_EQ(::access((folder + "/killpower").c_str(), F_OK), -1);
}

TEST(PowerFlag, WhereItLives)
{
    ::setenv("STATE_DIRECTORY", "/var/lib/kestrin:/var/lib/other", 1);
    // With several colon-separated entries in STATE_DIRECTORY, the first one gives the default
    // folder. An explicit path is kept as given, and "none" gives no path.
    EXPECT_EQ(FlagPath(""), "/var/lib/kestrin/killpower");
    EXPECT_EQ(FlagPath("/etc/kestrin/killpower"), "/etc/kestrin/killpower");
    EXPECT_EQ(FlagPath("none"), "");
    ::unsetenv("STATE_DIRECTORY");
    // Without STATE_DIRECTORY and with no path given, there is no flag file at all.
    EXPECT_EQ(FlagPath(""), "");
}

}  // namespace
}  // namespace kestrin::policy
