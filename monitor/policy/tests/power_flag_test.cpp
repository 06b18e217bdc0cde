// The power-race flag: only Kestrin's own, written during this boot, counts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "power_flag.h"

namespace kestrin::policy {
namespace {

void Put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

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
    EXPECT_EQ(::access(target.c_str(), F_OK), 0);
    // And a folder.
    ::unlink(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(CheckFlag(path, boot, &detail), FlagState::Foreign);
}

TEST(PowerFlag, WhereItLives)
{
    ::setenv("STATE_DIRECTORY", "/var/lib/kestrin:/var/lib/other", 1);
    EXPECT_EQ(FlagPath(""), "/var/lib/kestrin/killpower");
    EXPECT_EQ(FlagPath("/etc/kestrin/killpower"), "/etc/kestrin/killpower");
    EXPECT_EQ(FlagPath("none"), "");
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(FlagPath(""), "");
}

}  // namespace
}  // namespace kestrin::policy
