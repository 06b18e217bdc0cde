/*
 * Table-driven checks of ParseCommand. Well-formed lines must parse to the expected kind and text.
 * Lines with members and typed values must fill member, values, first, second, fromFile and
 * userMode. Malformed lines must fail with an error naming what was expected. Each table row runs
 * under SCOPED_TRACE, so a failure shows the offending line.
 */
#include "command_parser.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::container;

namespace {

// Blank and comment lines parse to None with empty text. Verbs match in any case, as with
// "LOAD-REGISTERED". A quoted path keeps its inner blank. For "get", the member does not land in
// text.
TEST(ContainerCommands, WellFormedLines) {
    struct Case {
        const char16_t *line;
        CommandKind kind;
        const char16_t *text;
    } cases[] = {
        {u"", CommandKind::None, u""},
        {u"   # a comment", CommandKind::None, u""},
        {u"load /tmp/libquorvel.so", CommandKind::Load, u"/tmp/libquorvel.so"},
        {u"load \"/tmp/with blank/libquorvel.so\"", CommandKind::Load, u"/tmp/with blank/libquorvel.so"},
        {u"LOAD-REGISTERED Lumiq.CtlLCD", CommandKind::LoadRegistered, u"Lumiq.CtlLCD"},
        {u"register", CommandKind::Register, u""},
        {u"unregister", CommandKind::Unregister, u""},
        {u"create Lumiq.CtlLCD", CommandKind::Create, u"Lumiq.CtlLCD"},
        {u"create {53F6EEAA-3A6F-4936-9166-501423998CDA}", CommandKind::Create, u"{53F6EEAA-3A6F-4936-9166-501423998CDA}"},
        {u"release", CommandKind::Release, u""},
        {u"get Value", CommandKind::Get, u""},
        {u"save out.qvp", CommandKind::Save, u"out.qvp"},
        {u"render out.png", CommandKind::Render, u"out.png"},
        {u"extent", CommandKind::Extent, u""},
        {u"elements", CommandKind::Elements, u""},
        {u"quit", CommandKind::Quit, u""},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        const ParsedCommand p = ParseCommand(line);
        // ASSERT returns from the whole test, so the first line that fails to parse stops the
        // remaining rows instead of piling up kind and text mismatches.
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        EXPECT_EQ(p.command.kind, c.kind);
        EXPECT_EQ(p.command.text, QString::fromUtf16(c.text));
    }
}

TEST(ContainerCommands, MembersValuesAndNumbers) {
    // A 0x-prefixed member is read as a dispatch id rather than a name. The kind word R4 yields a
    // float Variant, so 123.4 compares equal to 123.4f.
    ParsedCommand p = ParseCommand(u"put 0x68030000 R4 123.4");
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.command.member.id.has_value());
    EXPECT_EQ(*p.command.member.id, 0x68030000);
    EXPECT_EQ(p.command.values, std::vector<Variant>{Variant::R4(123.4f)});

    // Quoted strings keep non-ASCII text and turn backslash-escaped quotes into plain quotes. A
    // named member leaves id empty.
    p = ParseCommand(u"put Caption Str \"温度 and \\\"quotes\\\"\"");
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.command.member.name, QStringLiteral("Caption"));
    EXPECT_FALSE(p.command.member.id.has_value());
    EXPECT_EQ(p.command.values.front(), Variant::Str(QStringLiteral("温度 and \"quotes\"")));

    // Several kind/value pairs are collected in order, and "-2" is accepted as a negative number.
    p = ParseCommand(u"call Plot R4 1.5 R4 -2 Str \"x y\"");
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.command.values, (std::vector<Variant>{Variant::R4(1.5f), Variant::R4(-2), Variant::Str(QStringLiteral("x y"))}));

    // For answer, the event name goes to text, the argument index to first and the reply to
    // values.
    p = ParseCommand(u"answer Error 1 Bool True");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.text, QStringLiteral("Error"));
    EXPECT_EQ(p.command.first, 1);
    EXPECT_EQ(p.command.values.front(), Variant::Bool(true));

    p = ParseCommand(u"create Lumiq.CtlLCD from saved.qvp");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.fromFile, QStringLiteral("saved.qvp"));

    // Resize puts the width in first and the height in second.
    p = ParseCommand(u"resize 3000 200");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.first, 3000);
    EXPECT_EQ(p.command.second, 200);

    // Mode words match in any case: design clears userMode and RUN sets it.
    p = ParseCommand(u"mode design");
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.command.userMode);
    EXPECT_TRUE(ParseCommand(u"mode RUN").command.userMode);
}

// Errors are matched by contained phrase, so extra wording may surround it. 0x1FFFFFFFF, nine hex
// digits, is refused with the same message as bad hex digits. "call Plot R4 1 R4" fails because
// its last kind word has no number after it.
TEST(ContainerCommands, MalformedLinesSayWhatIsAccepted) {
    struct Case {
        const char16_t *line;
        const char *mentions;
    } cases[] = {
        {u"fly away", "unknown command"},
        {u"load", "library path is missing"},
        {u"load a b", "unexpected \"b\""},
        {u"put Value", "value is missing"},
        {u"put Value 12", "unknown kind"},
        {u"put 0xZZ R4 1", "not a member name or dispatch id"},
        {u"put 0x1FFFFFFFF R4 1", "not a member name or dispatch id"},
        {u"get", "member is missing"},
        {u"mode sleepy", "unknown mode"},
        {u"resize 10", "height is missing"},
        {u"resize -1 10", "whole twips"},
        {u"wait soon", "milliseconds"},
        {u"answer Error x Str \"a\"", "argument index"},
        {u"create Lumiq.CtlLCD with x", "expected \"from\""},
        {u"create Lumiq.CtlLCD from", "property file is missing"},
        {u"load \"unclosed", "closing"},
        {u"call Plot R4 1 R4", "needs a number"},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        const ParsedCommand p = ParseCommand(line);
        EXPECT_FALSE(p.ok);
        EXPECT_TRUE(p.error.contains(QLatin1String(c.mentions))) << p.error.toStdString();
    }
}

}  // namespace
