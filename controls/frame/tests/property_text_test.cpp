/*
 * Tests PropertyStore and its text form. Store keeps insertion order and replaces an existing key
 * in place, and lookups match keys exactly. FormatPropertyText and ParsePropertyText round-trip
 * every kind. The parser refuses malformed, truncated or duplicate input with a 1-based line
 * number, a message naming it, and an empty store.
 */
#include <quorvel/property_store.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

PropertyStore Sample() {
    PropertyStore s;
    s.Store(QStringLiteral("Value"), Variant::R4(123.4f));
    s.Store(QStringLiteral("MAX"), Variant::R4(300));
    s.Store(QStringLiteral("Caption"), Variant::Str(QStringLiteral("温度")));
    s.Store(QStringLiteral("AngPic"), Variant::I2(30008));
    s.Store(QStringLiteral("Mode"), Variant::Bool(true));
    // The key holds an equals sign and a quote, to check that quoting survives a round trip.
    s.Store(QStringLiteral("key with = and \""), Variant::I4(-1));
    return s;
}

TEST(PropertyStore, StoreReplacesInPlaceAndKeysAreExact) {
    PropertyStore s = Sample();
    s.Store(QStringLiteral("MAX"), Variant::R4(100));
    // Replacing MAX keeps it at its original position, index 1.
    EXPECT_EQ(s.Keys().indexOf(QStringLiteral("MAX")), 1);
    Variant v;
    EXPECT_TRUE(s.Lookup(QStringLiteral("MAX"), &v));
    EXPECT_EQ(v, Variant::R4(100));
    // Keys differ by case, so "Max" is not found.
    EXPECT_FALSE(s.Lookup(QStringLiteral("Max"), &v));
}

TEST(PropertyText, RoundTripKeepsKindsOrderAndExactValues) {
    const PropertyStore s = Sample();
    const QString text = FormatPropertyText(s);
    // Each entry is one line: the quoted key, an equals sign, the kind, then the value.
    EXPECT_TRUE(text.contains(QStringLiteral("\"Value\" = R4 123.4\n"))) << text.toStdString();
    const PropertyTextResult r = ParsePropertyText(text);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // Store equality covers keys, order, kinds and values.
    EXPECT_EQ(r.store, s);
}

TEST(PropertyText, EmptyStoreAndCommentsAndWindowsLineEnds) {
    EXPECT_TRUE(ParsePropertyText(FormatPropertyText(PropertyStore())).ok);
    const PropertyTextResult r =
        ParsePropertyText(u"# saved by hand\r\nQuorvelProperties 1\r\n\r\n  \"Value\" = I2 5  \r\n# note\r\nEnd\r\n");
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.store.Keys(), QStringList{QStringLiteral("Value")});
}

TEST(PropertyText, CorruptOrTruncatedFilesNameTheLine) {
    struct Case {
        const char16_t *text;
        int line;
        const char *mentions;
    } cases[] = {
        {u"", 1, "empty file"},
        {u"Something else\n", 1, "first line"},
        {u"QuorvelProperties 1\n\"Value\" = R4 1\n\"MAX\" = Q 3\nEnd\n", 3, "unknown kind"},
        {u"QuorvelProperties 1\n\"Value\" = R4 1\n\"MAX\" = R4 3", 3, "End line"},
        {u"QuorvelProperties 1\n\"Value\" = R4 1\n\"Caption\" = Str \"cut sh", 3, "closing"},
        {u"QuorvelProperties 1\nValue = R4 1\nEnd\n", 2, "the key"},
        {u"QuorvelProperties 1\n\"Value\" R4 1\nEnd\n", 2, "= expected"},
        {u"QuorvelProperties 1\n\"Value\" = R4 1\n\"Value\" = R4 2\nEnd\n", 3, "twice (first on line 2)"},
        {u"QuorvelProperties 1\nEnd\n\"Value\" = R4 1\n", 3, "after the End"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const PropertyTextResult r = ParsePropertyText(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line, c.line);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("line %1: ").arg(c.line))) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QLatin1String(c.mentions))) << r.message.toStdString();
        EXPECT_TRUE(r.store.IsEmpty());
    }
}

TEST(PropertyText, EveryCutOfAGoodFileIsRefused) {
    const QString text = FormatPropertyText(Sample());
    const qsizetype endLine = text.lastIndexOf(QStringLiteral("End"));
    // Prefixes run from empty through the one ending in the E of End, so none of them has a
    // complete End line.
    for (qsizetype cut = 0; cut < endLine + 2; ++cut) {
        const PropertyTextResult r = ParsePropertyText(QStringView(text).left(cut));
        EXPECT_FALSE(r.ok) << "cut at " << cut << " accepted";
        // Even the empty prefix reports a line of at least 1.
        EXPECT_GT(r.line, 0);
    }
}

}  // namespace
