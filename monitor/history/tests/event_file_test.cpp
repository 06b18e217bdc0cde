// The event-log file writer on real files: rotation, the one-writer lock, a folder that cannot
// be written, and a file that hits its size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event_file.h"
#include "temp_folder.h"

namespace kestrin::history {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::TempFolder;

std::string Line(int n)
{
    return "12-13-2026 02:00:" + std::to_string(10 + n % 50) + "  event " + std::to_string(n) + "\r\n";
}

TEST(EventFile, WritesEachLineWithNewlineInsteadOfCrLf)
{
    TempFolder dir;
    std::vector<std::string> notices;
    EventFile file({dir / "sub/events.log"}, [&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(file.Open());
    file.Append("12-13-2026 02:00:00  通讯正常\r\n");
    file.Append("12-13-2026 02:00:02  输入电压异常");
    EXPECT_EQ(ReadAll(dir / "sub/events.log"),
              "12-13-2026 02:00:00  通讯正常\n12-13-2026 02:00:02  输入电压异常\n");
    EXPECT_TRUE(notices.empty());
}

TEST(EventFile, RotatesBySizeKeepingFiveOldFilesAndWholeLines)
{
    TempFolder dir;
    const std::string path = dir / "events.log";
    EventFile file({path, 200, 5}, [](const std::string&) {});
    ASSERT_TRUE(file.Open());
    const int count = 100;  // ~35 bytes a line: far more than six files hold
    for (int n = 0; n < count; ++n)
        file.Append(Line(n));

    std::vector<std::string> kept;  // oldest first
    for (int k = 5; k >= 0; --k) {
        const std::string name = k == 0 ? path : path + "." + std::to_string(k);
        const std::string text = ReadAll(name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_LE(text.size(), 200u) << name;
        EXPECT_EQ(text.back(), '\n') << name << " ends inside a line";
        for (const std::string& l : Lines(text))
            kept.push_back(l);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".6"));
    // The newest lines, in order, none missing between the files.
    ASSERT_FALSE(kept.empty());
    const int first = count - static_cast<int>(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string expected = Line(first + static_cast<int>(i));
        expected.resize(expected.size() - 2);
        EXPECT_EQ(kept[i], expected) << "line " << i;
    }
}

TEST(EventFile, SecondWriterIsToldAndLeavesTheFileAlone)
{
    TempFolder dir;
    EventFile first({dir / "events.log"}, [](const std::string&) {});
    ASSERT_TRUE(first.Open());
    std::vector<std::string> notices;
    EventFile second({dir / "events.log"}, [&](const std::string& t) { notices.push_back(t); });
    EXPECT_FALSE(second.Open());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("in use by another monitor (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << notices[0];
    second.Append("from the second");
    first.Append("from the first");
    EXPECT_EQ(ReadAll(dir / "events.log"), "from the first\n");
}

TEST(EventFile, UnwritableFolderIsReportedOnceAndHeldLinesFollowOnRecovery)
{
    TempFolder dir;
    // A file where the folder should be: no permission trick that root would walk through.
    testing::WriteAll(dir / "logs", "not a folder");
    std::vector<std::string> notices;
    EventFile file({dir / "logs/events.log"}, [&](const std::string& t) { notices.push_back(t); });
    EXPECT_TRUE(file.Open());
    file.Append("one");
    file.Append("two");
    ASSERT_EQ(notices.size(), 1u) << "reported once, not per line";
    EXPECT_NE(notices[0].find("logs is not a folder"), std::string::npos) << notices[0];
    EXPECT_TRUE(file.Failing());

    std::filesystem::remove(dir / "logs");
    std::filesystem::create_directory(dir / "logs");
    file.Append("three");
    EXPECT_EQ(ReadAll(dir / "logs/events.log"), "one\ntwo\nthree\n");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("written again; 2 held line(s) written late"), std::string::npos) << notices[1];
    EXPECT_FALSE(file.Failing());
}

// The order of the calls, as strace sees them in a second run of this test: after the renames
// of a rotation the folder is synced before the next line counts as written (its fdatasync),
// so a crash at any point leaves every synced line under a name.
TEST(EventFile, SyncsItsFolderAfterRenamingAndBeforeTheNextLine)
{
    if (const char* traced = std::getenv("KESTRIN_EVENT_FILE_TRACED")) {
        EventFile file({std::string(traced) + "/events.log", 100, 2}, [](const std::string&) {});
        file.Open();
        for (int n = 0; n < 7; ++n)  // ~35 bytes each: a rotation at the third and the sixth line
            file.Append(Line(n));
        return;
    }
    TempFolder dir;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string log = dir / "strace.log";
    // LeakSanitizer cannot work under a tracer; the run under test is this test's own.
    const std::string command = "strace -f -qq -o '" + log +
                                "' -e trace=rename,renameat,renameat2,openat,fsync,fdatasync "
                                "env KESTRIN_EVENT_FILE_TRACED='" + dir.Path() +
                                "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" + self +
                                "' --gtest_filter=EventFile.SyncsItsFolderAfterRenamingAndBeforeTheNextLine"
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (strace comes with scripts/setup.sh)\n"
                                                << ReadAll(log);

    const std::string quoted = "\"" + dir.Path();
    int rotations = 0;
    bool renamed = false, synced = false;
    std::set<std::string> folderFds;
    for (const std::string& line : Lines(ReadAll(log))) {
        SCOPED_TRACE(line);
        std::smatch m;
        if (line.find("rename") != std::string::npos && line.find(quoted + "/events.log\", ") != std::string::npos &&
            line.find(quoted + "/events.log.1\"") != std::string::npos && line.ends_with("= 0")) {
            ++rotations;
            renamed = true;
            synced = false;
        } else if (std::regex_search(line, m, std::regex("openat\\(AT_FDCWD, \"([^\"]*)\", ([^)]*)\\) = ([0-9]+)$")) &&
                   m[1] == dir.Path() && m[2].str().find("O_DIRECTORY") != std::string::npos) {
            folderFds.insert(m[3]);
        } else if (std::regex_search(line, m, std::regex(" fsync\\(([0-9]+)\\) += 0$")) && folderFds.count(m[1])) {
            synced = true;
        } else if (line.find(" fdatasync(") != std::string::npos && renamed) {
            EXPECT_TRUE(synced) << "a line went into the new file before its name was synced";
            renamed = false;
        }
    }
    EXPECT_EQ(rotations, 2);
}

// A full disk as the writer meets it: a write that stops part way. Run in a child, since the
// size limit holds for the whole process.
TEST(EventFile, FullFileSystemNeverLeavesHalfALine)
{
    TempFolder dir;
    const std::string path = dir / "events.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int notices = 0;
        std::string last;
        EventFile file({path}, [&](const std::string& t) {
            ++notices;
            last = t;
        });
        file.Open();
        for (int n = 0; n < 6; ++n)  // ~35 bytes each: the third line crosses 100 bytes
            file.Append(Line(n));
        if (notices != 1 || !file.Failing() || last.find("File too large") == std::string::npos)
            ::_exit(10 + notices);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        file.Append(Line(6));
        ::_exit(notices == 2 && !file.Failing() ? 0 : 20 + notices);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "notices or state wrong (code " << WEXITSTATUS(status) << ")";
    const std::vector<std::string> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 7u) << ReadAll(path);
    for (int n = 0; n < 7; ++n) {
        std::string expected = Line(n);
        expected.resize(expected.size() - 2);
        EXPECT_EQ(lines[n], expected) << "line " << n;
    }
}

}  // namespace
}  // namespace kestrin::history
