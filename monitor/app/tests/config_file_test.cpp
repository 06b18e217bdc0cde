// Settings files: the keys come from the flag table, every mistake stops the start with the file,
// the line and what is accepted, and the command line wins over the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

#include "app/config_file.h"

namespace kestrin {
namespace {

// One malformed settings text and a piece its error message must contain.
struct BadFile {
    std::string text;
    const char* expected;  // part of the message after "FILE:"
};

TEST(ConfigFile, EveryMistakeNamesTheLineAndWhatIsAccepted)
{
    // Each case is parsed alone as "k.conf", and most expected pieces start at the line number
    // after the file name. The NUL case is built with an explicit length of 11, so the byte is
    // kept instead of ending the string.
    const BadFile cases[] = {
        {"prot = /dev/ttyUSB0\n", "1: unknown key 'prot'; keys: headless, port, simulate"},
        {"# fine\n\nport /dev/ttyUSB0\n", "3: expected key = value, not 'port /dev/ttyUSB0'"},
        {"--port = /dev/ttyUSB0\n", "1: write the key without its dashes ('port = ...')"},
        {"port = /dev/ttyS1\nport = /dev/ttyS2\n", "2: key 'port' given twice (first on line 1)"},
        {"poll-ms = 2s\n", "1: 'poll-ms' takes whole milliseconds from 1 to 86400000, not '2s'"},
        {"poll-ms = 0\n", "not '0'"},
        {"poll-ms =\n", "1: 'poll-ms' needs a value"},
        {"# policy\nnocomm-limit = 30s\n", "2: 'nocomm-limit' takes whole seconds from 0 to 86400, not '30s'"},
        {"on-battery-limit = 0\n", "1: 'on-battery-limit' takes whole seconds from 1 to 86400, not '0'"},
        {"history-full-days = a week\n", "1: 'history-full-days' takes a whole number"},
        {"nut-tls = maybe\n", "1: 'nut-tls' takes required, optional or off, not 'maybe'"},
        {"port = \n", "1: 'port' needs a value: port = DEVICE"},
        {"json = maybe\n", "1: 'maybe' is no value of json = yes|no"},
        {"help = yes\n", "1: 'help' is only accepted on the command line"},
        {"config = /etc/other.conf\n", "1: 'config' is only accepted on the command line"},
        {"json = yes\r\njson = no\r\n", "2: key 'json' given twice"},
        {std::string("port = a\0b\n", 11), "1: a control character (0x00)"},
        {"port = /dev/ttyS0\rport = /dev/ttyS1\n", "1: a control character (0x0D)"},
    };
    // Each case must fail, and its message must begin with "k.conf:", contain the expected piece
    // and stay on one line.
    for (const BadFile& c : cases) {
        auto parsed = ParseConfigText(c.text, "k.conf");
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        const std::string& message = std::get<std::string>(parsed);
        EXPECT_EQ(message.rfind("k.conf:", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << " -> " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(ConfigFile, ReadsValuesSwitchesAndComments)
{
    auto parsed = ParseConfigText("\xEF\xBB\xBF# a UPS on the first USB adapter\n"
                                  "  port   =  /dev/serial/by-id/usb-UPS#1   # the adapter\n"
                                  "poll-ms = 1500\r\n"
                                  "json = no\n"
                                  "headless = yes\n"
                                  "nut-listen = 127.0.0.1:3493\n",
                                  "k.conf");
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& o = std::get<Options>(parsed);
    // The trailing "# the adapter" is dropped and the padding trimmed, while the "#1" joined to
    // the value stays.
    EXPECT_EQ(o.Value("--port"), "/dev/serial/by-id/usb-UPS#1") << "a '#' inside a value is kept";
    // The file's 1500 is read despite the CRLF ending, so the fallback 2000 is not used.
    EXPECT_EQ(o.Milliseconds("--poll-ms", 2000), 1500);
    EXPECT_FALSE(o.Has("--json")) << "'no' leaves a switch off";
    EXPECT_TRUE(o.Has("--headless"));
    EXPECT_EQ(o.Value("--nut-listen"), "127.0.0.1:3493");

    // A bare "simulate =" is accepted for an optional-value row, unlike the bare "port =" refused
    // above.
    auto simulate = ParseConfigText("simulate =\n", "k.conf");
    ASSERT_TRUE(std::holds_alternative<Options>(simulate));
    EXPECT_TRUE(std::get<Options>(simulate).Has("--simulate")) << "an optional value may be left out";
}

TEST(ConfigFile, WholeNumbersForRowsThatAskForThem)
{
    // 2147483647 is 2^31-1 and passes, and one more fails; signs, units, fractions, a leading
    // space and the empty string all fail.
    for (const char* good : {"0", "7", "2147483647"})
        EXPECT_EQ(CheckWholeNumber(good), "") << good;
    for (const char* bad : {"", "-1", "+3", "7d", "1.5", "2147483648", " 7"})
        EXPECT_NE(CheckWholeNumber(bad).find("takes a whole number"), std::string::npos) << bad;
}

class ConfigFileOnDisk : public ::testing::Test {
protected:
    // Writes into the fixture's temporary directory, which is removed with it, and returns the
    // full path.
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = dir_.filePath(name).toStdString();
        std::ofstream(path) << text;
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(ConfigFileOnDisk, TheCommandLineWinsAndTheFileReadIsRecorded)
{
    const std::string path = Write("k.conf", "port = /dev/ttyUSB0\npoll-ms = 500\njson = yes\n");
    // The command line is parsed first; ApplyConfigFile then fills in from the file that --config
    // names, without reading the user's file.
    auto parsed = ParseOptions({"--config", path, "--poll-ms", "250"});
    Options& o = std::get<Options>(parsed);
    ASSERT_EQ(ApplyConfigFile(o, false), std::nullopt);
    // 250 from the command line wins over 500 from the file, and a nullopt answer means the merge
    // succeeded.
    EXPECT_EQ(o.Milliseconds("--poll-ms", 2000), 250);
    EXPECT_EQ(o.Value("--port"), "/dev/ttyUSB0");
    EXPECT_TRUE(o.Has("--json"));
    EXPECT_EQ(o.Value("--config"), path);

    // A source on the command line replaces the file's source instead of clashing with it.
    auto simulated = ParseOptions({"--config", path, "--simulate"});
    Options& s = std::get<Options>(simulated);
    ASSERT_EQ(ApplyConfigFile(s, false), std::nullopt);
    EXPECT_TRUE(s.Has("--simulate"));
    EXPECT_FALSE(s.Has("--port"));
    // Only the source is replaced; the file's poll-ms still fills in.
    EXPECT_EQ(s.Milliseconds("--poll-ms", 2000), 500);
}

TEST_F(ConfigFileOnDisk, TheUserFileIsReadOnlyWhenAskedAndPresent)
{
    // XDG_CONFIG_HOME points into the temporary directory for this test and is put back at its
    // end, so no real user file is read.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    const std::string user = dir_.filePath("kestrin/kestrin.conf").toStdString();
    // The user's file is kestrin/kestrin.conf under XDG_CONFIG_HOME.
    EXPECT_EQ(UserConfigPath(), user);

    Options none;
    // The kestrin folder does not exist yet, so the missing user file is no error and no --config
    // is recorded.
    EXPECT_EQ(ApplyConfigFile(none, true), std::nullopt) << "no user file is no error";
    EXPECT_FALSE(none.Has("--config"));

    QDir(dir_.path()).mkpath(QStringLiteral("kestrin"));
    Write("kestrin/kestrin.conf", "port = /dev/ttyS3\n");
    Options service;
    // With false, the user's file is ignored even though it exists now.
    EXPECT_EQ(ApplyConfigFile(service, false), std::nullopt);
    EXPECT_FALSE(service.Has("--port")) << "only the window reads the user's file";
    Options window;
    EXPECT_EQ(ApplyConfigFile(window, true), std::nullopt);
    EXPECT_EQ(window.Value("--port"), "/dev/ttyS3");
    // Reading the user's file records its path as --config, as a file named on the command line is
    // recorded.
    EXPECT_EQ(window.Value("--config"), user);
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(ConfigFileOnDisk, UnreadableFilesAreErrors)
{
    // A missing file and a directory both fail with the same prefix, which names the path.
    for (const std::string& path : {dir_.filePath("absent.conf").toStdString(), dir_.path().toStdString()}) {
        auto read = ReadConfigFile(path);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << path;
        EXPECT_EQ(std::get<std::string>(read).rfind("cannot read settings file " + path + ": ", 0), 0u)
            << std::get<std::string>(read);
    }
    // One byte over kLargestConfigFile, and the message gives the limit as 1024 KiB.
    const std::string huge = Write("huge.conf", std::string(kLargestConfigFile + 1, '#'));
    auto read = ReadConfigFile(huge);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_NE(std::get<std::string>(read).find("larger than 1024 KiB"), std::string::npos);
}

// The example lists each key once; with its defaults switched on it is still a valid file, so
// it cannot drift from what the parser accepts.
TEST(ConfigFile, TheExampleListsEveryKeyWithAValidDefault)
{
    // Each row but the command-line-only ones needs a commented "#key =" line in the example after
    // a newline; command-line-only rows must be absent.
    const std::string example = ExampleConfig();
    std::string uncommented;
    for (const FlagSpec& f : AcceptedFlags()) {
        // Skipping the first two characters drops the leading "--" of the flag name.
        const std::string key = std::string(f.name + 2);
        const size_t at = example.find("\n#" + key + " =");
        if (f.commandLineOnly) {
            EXPECT_EQ(at, std::string::npos) << key;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << key << " is missing from the example";
        // The text from after "\n#" to the end of that line: the key, " =" and any default.
        const std::string line = example.substr(at + 2, example.find('\n', at + 1) - at - 2);
        // A bare "key =" is left out, since rows needing a value would refuse it; optional-value
        // rows are kept even bare. The collected lines must then parse as one valid file.
        if (line != key + " =" || f.kind == ArgKind::OptionalValue)
            uncommented += line + "\n";
    }
    auto parsed = ParseConfigText(uncommented, "example");
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& o = std::get<Options>(parsed);
    // The example's defaults: port /dev/ttyS0, poll-ms 2000 and headless left off.
    EXPECT_EQ(o.Value("--port"), "/dev/ttyS0");
    EXPECT_EQ(o.Milliseconds("--poll-ms", 0), 2000);
    EXPECT_FALSE(o.Has("--headless"));
}

TEST_F(ConfigFileOnDisk, TheProgramStopsWithStatusTwoOnABadFile)
{
    const std::string path = Write("bad.conf", "port = /dev/ttyS0\nspeed = 9600\n");
    QProcess kestrin;
    // Runs the program under test as a child process, headless, with nothing but --config.
    kestrin.start(KESTRIN_PROGRAM, {"--headless", "--config", QString::fromStdString(path)});
    ASSERT_TRUE(kestrin.waitForFinished(10000));
    // A bad file ends the run with status 2 and a stderr line starting "kestrin: PATH:2: unknown
    // key 'speed'".
    EXPECT_EQ(kestrin.exitCode(), 2);
    const QString error = QString::fromUtf8(kestrin.readAllStandardError());
    EXPECT_TRUE(error.startsWith(QString::fromStdString("kestrin: " + path + ":2: unknown key 'speed'")))
        << error.toStdString();
}

// The window started bare (as from the desktop menu) takes its settings from the user's file:
// here the simulator and a screenshot, so it runs, renders and ends by itself.
TEST_F(ConfigFileOnDisk, TheWindowReadsTheUsersFile)
{
    QDir(dir_.path()).mkpath(QStringLiteral("kestrin"));
    // The 100 ms poll-ms is below serial's shortest period, and RefusedPollPeriod lets it through
    // because of the simulate key.
    Write("kestrin/kestrin.conf", "simulate =\npoll-ms = 100\nrefresh-ms = 100\nscreenshot = 2\nscreenshot-dir = " +
                                      dir_.path().toStdString() + "\n");
    QProcess kestrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    // The offscreen platform lets the window render with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kestrin.setProcessEnvironment(env);
    // An empty argument list is the bare start that reads the user's file.
    kestrin.start(KESTRIN_PROGRAM, QStringList{});
    ASSERT_TRUE(kestrin.waitForFinished(20000));
    EXPECT_EQ(kestrin.exitCode(), 0) << kestrin.readAllStandardError().toStdString();
    // The screenshot file kestrin-tab1.png in the temporary directory shows the window rendered.
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("kestrin-tab1.png"))));
}

}  // namespace
}  // namespace kestrin
