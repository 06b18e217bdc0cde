// Settings files with a [ups NAME] section per UPS: what each UPS gets, the process keys as
// defaults, and every mistake named with the file, the line and the section.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/config_file.h"
#include "app/ups_sections.h"

namespace kestrin {
namespace {

// Builds the UPS list from a settings text and command-line args as the program would. The text is
// parsed under the name k.conf, so every message starts with that name, and a parse error comes
// back as the refusal without reaching UpsList.
std::variant<std::vector<UpsSettings>, std::string> ListOf(const std::string& text, std::vector<std::string> args = {})
{
    auto parsed = ParseConfigText(text, "k.conf");
    if (auto* error = std::get_if<std::string>(&parsed))
        return *error;
    auto line = ParseOptions(args);
    // std::get throws std::bad_variant_access if the args failed to parse; every case in this file
    // passes valid args.
    Options& options = std::get<Options>(line);
    // FillFrom only adds keys that are not yet set, so the command line's values stay over the
    // file's.
    options.FillFrom(std::get<Options>(parsed));
    // Messages that name the file, such as the refusal of --port beside sections, read k.conf
    // because of this.
    options.Set("--config", "k.conf");
    return UpsList(options);
}

TEST(UpsSections, AFileWithoutSectionsIsOneUpsAsBefore)
{
    // The empty text gives the fallback name 'ups' and no port. The second text names rack1 and
    // carries a process key, which must reach the single UPS's options.
    for (const char* text : {"", "port = /dev/ttyUSB0\nups-name = rack1\nnut-listen = 3493\n"}) {
        SCOPED_TRACE(text);
        auto list = ListOf(text);
        ASSERT_TRUE(std::holds_alternative<std::vector<UpsSettings>>(list)) << std::get<std::string>(list);
        const auto& ups = std::get<std::vector<UpsSettings>>(list);
        ASSERT_EQ(ups.size(), 1u);
        const bool named = std::string(text).find("rack1") != std::string::npos;
        EXPECT_EQ(ups[0].name, named ? "rack1" : "ups");
        EXPECT_EQ(ups[0].options.Value("--port", "default"), named ? "/dev/ttyUSB0" : "default");
        EXPECT_EQ(ups[0].options.Has("--nut-listen"), named) << "the process keys ride along";
        // With no power-value written, PowerValue falls back to 1.
        EXPECT_EQ(PowerValue(ups[0].options), 1);
    }
}

TEST(UpsSections, EachSectionGetsItsKeysOverTheProcessDefaults)
{
    // Process keys before the first section and the command line's --refresh-ms become defaults
    // under each section's keys. The header '[ ups  right ]', with extra spaces and a trailing
    // comment, is still read. min-supplies = 2 equals the power values 1 + 1 + 0 exactly, so the
    // list is accepted.
    auto list = ListOf("# the process\n"
                       "nut-listen = 3493\n"
                       "poll-ms = 1000\n"
                       "nocomm-limit = 60\n"
                       "min-supplies = 2\n"
                       "\n"
                       "[ups left]\n"
                       "port = /dev/ttyUSB0\n"
                       "ups-location = rack 1, left\n"
                       "\n"
                       "[ ups  right ]   # the second feed\n"
                       "port = /dev/ttyUSB1\n"
                       "poll-ms = 500\n"
                       "nocomm-limit = 10\n"
                       "[ups watched]\n"
                       "nut = ups@10.0.0.9\n"
                       "power-value = 0\n",
                       {"--refresh-ms", "700"});
    ASSERT_TRUE(std::holds_alternative<std::vector<UpsSettings>>(list)) << std::get<std::string>(list);
    const auto& ups = std::get<std::vector<UpsSettings>>(list);
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[0].name, "left");
    EXPECT_EQ(ups[1].name, "right");
    EXPECT_EQ(ups[2].name, "watched");
    EXPECT_EQ(ups[0].options.Value("--ups-name"), "left");
    EXPECT_EQ(ups[0].options.Value("--ups-location"), "rack 1, left");
    EXPECT_EQ(ups[1].options.Value("--ups-location"), "") << "one section's keys stay its own";
    EXPECT_EQ(ups[0].options.Milliseconds("--poll-ms", 0), 1000);
    EXPECT_EQ(ups[1].options.Milliseconds("--poll-ms", 0), 500);
    EXPECT_EQ(ups[0].options.Value("--nocomm-limit"), "60");
    EXPECT_EQ(ups[1].options.Value("--nocomm-limit"), "10");
    EXPECT_EQ(ups[2].options.Milliseconds("--refresh-ms", 0), 700) << "the command line is a default too";
    EXPECT_EQ(ups[1].options.Value("--nut-listen"), "3493");
    EXPECT_EQ(ups[2].options.Value("--nut"), "ups@10.0.0.9");
    EXPECT_FALSE(ups[2].options.Has("--port"));
    // left writes no power-value and gets 1; watched writes 0.
    EXPECT_EQ(PowerValue(ups[0].options), 1);
    EXPECT_EQ(PowerValue(ups[2].options), 0);
    // The origin of an inherited key is where it was written, so a refusal can name that line.
    EXPECT_EQ(ups[0].options.Origin("--poll-ms"), "k.conf:3");
    EXPECT_EQ(ups[1].options.Origin("--poll-ms"), "k.conf:13");
}

TEST(UpsSections, EveryMistakeNamesTheFileTheLineAndTheSection)
{
    const struct {
        const char* text;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"[ups a]\nport = /dev/ttyS1\n[ups a]\nport = /dev/ttyS2\n", {}, "k.conf:3: [ups a] named twice (first on line 1)"},
        {"[ups a]\nport = /dev/ttyS1\n[ups b]\nport = /dev/ttyS1\n", {},
         "k.conf:4: [ups b]: port /dev/ttyS1 is already the port of [ups a] (line 2): a serial line has one UPS"},
        {"[ups a]\nport = /dev/ttyS1\nspeed = 9600\n", {}, "k.conf:3: [ups a]: unknown key 'speed' in a section; a section takes: port, simulate"},
        {"[ups a]\nport = /dev/ttyS1\nnut-listen = 3493\n", {},
         "k.conf:3: [ups a]: 'nut-listen' is the process's, not one UPS's: write it before the first section"},
        {"[ups a]\nport = /dev/ttyS1\nmin-supplies = 2\n", {}, "k.conf:3: [ups a]: 'min-supplies' is the process's"},
        {"[ups a]\nport = /dev/ttyS1\nkill-power = yes\n", {}, "k.conf:3: 'kill-power' is only accepted on the command line"},
        {"json = yes\n[ups a]\nups-model = X\n", {},
         "k.conf:2: [ups a] has no source: give it port = DEVICE, nut = UPS@HOST[:PORT] or simulate = [SCENARIO]"},
        {"[ups a]\nport = /dev/ttyS1\nsimulate =\n", {}, "k.conf:1: [ups a]: port, nut and simulate exclude each other"},
        {"[ups a]\nport = /dev/ttyS1\nport = /dev/ttyS2\n", {}, "k.conf:3: [ups a]: key 'port' given twice (first on line 2)"},
        {"[ups a]\nport = /dev/ttyS1\npoll-ms = 2s\n", {}, "k.conf:3: [ups a]: 'poll-ms' takes whole milliseconds"},
        {"[ups a]\nport = /dev/ttyS1\npower-value = two\n", {}, "k.conf:3: [ups a]: 'power-value' takes a whole number"},
        {"[ups a b]\n", {}, "k.conf:1: the UPS's name takes letters, digits"},
        {"[ups]\n", {}, "k.conf:1: a section header is [ups NAME], not '[ups]'"},
        {"[room a]\n", {}, "k.conf:1: a section header is [ups NAME]"},
        {"[ups a\n", {}, "k.conf:1: a section header is [ups NAME]"},
        {"port = /dev/ttyS0\n[ups a]\nport = /dev/ttyS1\n", {},
         "k.conf:1: 'port' outside any section, while the file has [ups] sections: give each section its own source"},
        {"ups-name = x\n[ups a]\nport = /dev/ttyS1\n", {}, "k.conf:1: 'ups-name' outside any section"},
        // Per section, once the defaults are in: the period from the process lines, and its own.
        {"poll-ms = 300\n[ups a]\nsimulate =\n[ups b]\nport = /dev/ttyS1\n", {},
         "k.conf:1: [ups b]: 'poll-ms = 300' is shorter than one reply from the UPS: 49 bytes at 1200 bit/s take 409 ms"},
        {"[ups a]\nport = /dev/ttyS1\npoll-ms = 400\n", {}, "k.conf:3: [ups a]: 'poll-ms = 400' is shorter than one reply"},
        {"[ups a]\nport = /dev/ttyS1\n", {"--poll-ms", "100"}, "[ups a]: option --poll-ms 100 is shorter than one reply"},
        {"[ups a]\nport = /dev/ttyS1\n", {"--port", "/dev/ttyS3"},
         "option --port cannot choose the source of UPSes that k.conf names in [ups] sections"},
        {"min-supplies = 3\n[ups a]\nport = /dev/ttyS1\n[ups b]\nport = /dev/ttyS2\npower-value = 1\n", {},
         "k.conf:1: 'min-supplies = 3' is more than the power values of the UPSes add up to (2)"},
        {"power-value = 0\n", {}, "option --min-supplies 1 is more than the power values of the UPSes add up to (0)"},
    };
    for (const auto& c : cases) {
        auto list = ListOf(c.text, c.args);
        // ASSERT stops at the first text that was accepted, because the message below would
        // otherwise be read from the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<std::string>(list)) << c.text;
        const std::string& message = std::get<std::string>(list);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << " -> " << message;
        // A message must stay on one line even when the text it quotes spans several lines.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// The second section names the same file through a symbolic link, and the duplicate-port check
// must still see one device.
TEST(UpsSections, TwoNamesOfOneDeviceAreOneDevice)
{
    QTemporaryDir dir;
    const QString device = dir.filePath("ttyUPS");
    // An empty file is created so that the link below has a target.
    QFile(device).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(device, dir.filePath("by-id")));
    const std::string text = "[ups a]\nport = " + device.toStdString() + "\n[ups b]\nport = " +
                             dir.filePath("by-id").toStdString() + "\n";
    auto list = ListOf(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(list));
    EXPECT_NE(std::get<std::string>(list).find("is already the port of [ups a]"), std::string::npos)
        << std::get<std::string>(list);
}

}  // namespace
}  // namespace kestrin
