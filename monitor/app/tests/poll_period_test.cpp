// The poll period against its source: a serial UPS needs one reply's time between queries, the
// simulator and a NUT server do not, and a refused period is named where it was given.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

#include "app/config_file.h"
#include "app/poll_period.h"

namespace kestrin {
namespace {

struct PollCase {
    std::vector<std::string> args;
    const char* file;      // the settings file's text, or nullptr for none
    const char* refusal;   // part of the message; nullptr: accepted
};

TEST(PollPeriod, ASerialPortRefusesAPeriodShorterThanOneReply)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("k.conf").toStdString();
    const PollCase cases[] = {
        {{"--port", "/dev/ttyUSB0", "--poll-ms", "408"}, nullptr,
         "option --poll-ms 408 is shorter than one reply from the UPS: 49 bytes at 1200 bit/s take 409 ms"},
        {{"--port", "/dev/ttyUSB0", "--poll-ms", "409"}, nullptr, nullptr},
        {{"--poll-ms", "100"}, nullptr, "option --poll-ms 100 "},  // the default port is serial too
        {{"--port", "/dev/ttyUSB0"}, nullptr, nullptr},               // 2000 by default
        {{"--simulate", "--poll-ms", "100"}, nullptr, nullptr},
        {{"--nut", "ups@localhost", "--poll-ms", "100"}, nullptr, nullptr},
        // From the file: its name and line.
        {{"--port", "/dev/ttyUSB0"}, "json = yes\npoll-ms = 100\n", ":2: 'poll-ms = 100' is shorter than one reply"},
        {{}, "simulate =\npoll-ms = 100\n", nullptr},
        // The command line's port replaces the file's simulator, and the file's period is refused.
        {{"--port", "/dev/ttyUSB0"}, "simulate =\npoll-ms = 100\n", ":2: 'poll-ms = 100'"},
        {{"--simulate"}, "port = /dev/ttyUSB0\npoll-ms = 100\n", nullptr},
        {{"--poll-ms", "500"}, "poll-ms = 100\n", nullptr},
        {{"--poll-ms", "100"}, "poll-ms = 500\n", "option --poll-ms 100 "},
    };
    for (const PollCase& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.file) {
            std::ofstream(path) << c.file;
            args.insert(args.end(), {"--config", path});
        }
        const std::string trace = ::testing::PrintToString(args) + (c.file ? " with " + std::string(c.file) : "");
        auto parsed = ParseOptions(args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << trace << ": " << std::get<std::string>(parsed);
        Options& options = std::get<Options>(parsed);
        ASSERT_EQ(ApplyConfigFile(options, false), std::nullopt) << trace;
        const std::string refusal = RefusedPollPeriod(options);
        if (!c.refusal) {
            EXPECT_EQ(refusal, "") << trace;
            continue;
        }
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << trace << ": " << refusal;
        if (c.file && std::string_view(c.refusal).front() == ':') {
            EXPECT_EQ(refusal.rfind(path + ":", 0), 0u) << trace << ": " << refusal;
        }
        EXPECT_NE(refusal.find("give 409 ms or more"), std::string::npos) << refusal;
    }
}

// The monitor stops before opening anything, with the reason on one line.
TEST(PollPeriod, TheProgramStopsWithStatusTwo)
{
    QProcess kestrin;
    kestrin.start(KESTRIN_PROGRAM, {"--headless", "--port", "/nonexistent/ttyUPS", "--poll-ms", "400"});
    ASSERT_TRUE(kestrin.waitForFinished(10000));
    EXPECT_EQ(kestrin.exitCode(), 2);
    const QString error = QString::fromUtf8(kestrin.readAllStandardError());
    EXPECT_TRUE(error.startsWith("kestrin: option --poll-ms 400 is shorter than one reply")) << error.toStdString();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_FALSE(error.contains("no such device")) << "refused before the port is tried";
}

}  // namespace
}  // namespace kestrin
