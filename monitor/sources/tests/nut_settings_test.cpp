/*
 * Tests the parsing and checks behind the NUT settings: UPS@HOST[:PORT] addresses, the permissions
 * and first line of a password file, when a password may go on the wire, and the helpers that
 * split, quote and screen protocol words.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "sources/nut/nut_settings.h"
#include "sources/nut/nut_wire.h"

namespace kestrin::nutsource {
namespace {

TEST(NutAddress, AcceptedAndRefusedForms)
{
    struct Case {
        const char* text;
        const char* ups;  // nullptr: refused
        const char* host;
        uint16_t port;
        const char* name;
    };
    // Without a port the address takes 3493. An IPv6 host may be bracketed to carry a port, or
    // given bare without one, and Name gives back the text as written. Refused: no @, an empty
    // side, port 0 or above 65535, a non-digit in the port, a space or newline, and an unclosed
    // bracket.
    const Case cases[] = {
        {"ups@localhost", "ups", "localhost", 3493, "ups@localhost"},
        {"rack1@10.0.0.5:3500", "rack1", "10.0.0.5", 3500, "rack1@10.0.0.5:3500"},
        {"ups@[::1]:3493", "ups", "::1", 3493, "ups@[::1]:3493"},
        {"ups@::1", "ups", "::1", 3493, "ups@::1"},
        {"ups", nullptr, nullptr, 0, nullptr},
        {"@host", nullptr, nullptr, 0, nullptr},
        {"ups@", nullptr, nullptr, 0, nullptr},
        {"ups@host:0", nullptr, nullptr, 0, nullptr},
        {"ups@host:70000", nullptr, nullptr, 0, nullptr},
        {"ups@host:34x", nullptr, nullptr, 0, nullptr},
        {"u ps@host", nullptr, nullptr, 0, nullptr},
        {"ups@ho\nst", nullptr, nullptr, 0, nullptr},
        {"ups@[::1", nullptr, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto address = ParseNutAddress(c.text, &error);
        if (!c.ups) {
            EXPECT_FALSE(address) << c.text;
            // Every refusal quotes the expected form.
            EXPECT_NE(error.find("UPS@HOST[:PORT]"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->ups, c.ups);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->Name(), c.name);
    }
}

TEST(NutPasswordFile, OnlyAFileItsOwnerAloneCanReadIsAccepted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pw");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two lines are written; only the first is the password, with its inner space and quotes kept.
    f.write("s3cret \"x\"\nsecond line\n");
    f.close();
    struct Case {
        QFileDevice::Permissions mode;
        const char* refusal;  // nullptr: accepted
    };
    // Owner read and write is accepted; read by group or by others is refused with an error that
    // mentions others.
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner, nullptr},
        {QFileDevice::ReadOwner | QFileDevice::ReadGroup, "others"},
        {QFileDevice::ReadOwner | QFileDevice::ReadOther, "others"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(path, c.mode));
        std::string error;
        const auto password = ReadPasswordFile(path.toStdString(), &error);
        if (c.refusal) {
            EXPECT_FALSE(password);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // The refusal names the file's path.
            EXPECT_NE(error.find(path.toStdString()), std::string::npos) << error;
        } else {
            ASSERT_TRUE(password) << error;
            EXPECT_EQ(*password, "s3cret \"x\"");
        }
    }
    std::string error;
    EXPECT_FALSE(ReadPasswordFile(dir.filePath("missing").toStdString(), &error));
    // A missing file fails with the system's error text.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(NutPasswordOnTheWire, OnlyInsideTlsToThisMachineOrWithTlsTurnedOff)
{
    const struct {
        TlsMode mode;
        // Each row reads mode, encrypted, loopback, then whether the password is sent. Under
        // Optional the password goes over TLS, or without TLS only to loopback; Off sends it
        // unencrypted even to another host.
        bool encrypted, loopback, sent;
    } cases[] = {
        {TlsMode::Optional, true, false, true},   {TlsMode::Required, true, false, true},
        {TlsMode::Optional, false, true, true},   {TlsMode::Optional, false, false, false},
        {TlsMode::Off, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaySendPassword(c.mode, c.encrypted, c.loopback), c.sent)
            << static_cast<int>(c.mode) << c.encrypted << c.loopback;
}

TEST(NutWire, SplitsQuotedWordsAndQuotesBack)
{
    // The escaped quote and backslash inside the quoted fourth word must come out as a plain quote
    // and a single backslash.
    const auto words = SplitNutLine(R"(VAR ups ups.alarm "Output voltage abnormal! \"A\" \\")");
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 4u);
    EXPECT_EQ((*words)[3], R"(Output voltage abnormal! "A" \)");
    // Quoting that word and splitting it again gives it back unchanged.
    EXPECT_EQ(SplitNutLine(QuoteNutWord((*words)[3]))->front(), (*words)[3]);
    EXPECT_FALSE(SplitNutLine(R"(VAR ups x "open)"));
    // An empty line gives an empty word list, not a failure.
    EXPECT_EQ(SplitNutLine("")->size(), 0u);
    // A newline in a password would end the line and start an INSTCMD, so it is refused; spaces
    // and quotes pass because the word goes out quoted.
    EXPECT_FALSE(SafeNutWord("pw\nINSTCMD ups load.off"));
    EXPECT_FALSE(SafeNutWord(""));
    EXPECT_TRUE(SafeNutWord("pass word \"q\""));
}

}  // namespace
}  // namespace kestrin::nutsource
