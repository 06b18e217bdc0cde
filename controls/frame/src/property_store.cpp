/*
 * Keeps named property values in insertion order and converts a whole store to and from a
 * line-based text: a header line, one "Key" = Kind value line per entry, and an End line. Values
 * are written and read through the variant text functions, and keys use the same quoting as string
 * values.
 */
#include <quorvel/property_store.h>
#include <quorvel/variant_text.h>

#include <QHash>
#include <QStringList>

namespace quorvel {

namespace {
constexpr QStringView kHeader = u"QuorvelProperties 1";
constexpr QStringView kEnd = u"End";
}  // namespace

// Linear search over the entries; value may be null when only presence matters, which is how
// Contains uses it.
bool PropertyStore::Lookup(const QString &key, Variant *value) const {
    for (const auto &e : entries_) {
        if (e.first == key) {
            if (value) *value = e.second;
            return true;
        }
    }
    return false;
}

// Replacing an existing key keeps its position, so the order of the written lines follows first
// insertion.
void PropertyStore::Store(const QString &key, const Variant &value) {
    for (auto &e : entries_) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

bool PropertyStore::Contains(const QString &key) const { return Lookup(key, nullptr); }

QStringList PropertyStore::Keys() const {
    QStringList keys;
    for (const auto &e : entries_) keys << e.first;
    return keys;
}

QString FormatPropertyText(const PropertyStore &store) {
    QString out = kHeader.toString() + u'\n';
    for (const auto &[key, value] : store.Entries()) out += QuoteText(key) + QStringLiteral(" = ") + FormatVariantText(value) + u'\n';
    out += kEnd.toString() + u'\n';
    return out;
}

PropertyTextResult ParsePropertyText(QStringView text) {
    PropertyTextResult r;
    // Every failure clears the store, so a caller never sees a partly read result; the message
    // starts with the line number.
    auto fail = [&](int line, const QString &why) {
        r.ok = false;
        r.line = line;
        r.message = QStringLiteral("line %1: %2").arg(line).arg(why);
        r.store.Clear();
        return r;
    };
    QHash<QString, int> firstLine;
    bool headerSeen = false;
    bool endSeen = false;
    int lineNo = 0;
    qsizetype start = 0;
    // Lines are counted from 1, blank and comment lines included, so reported numbers match the
    // file as an editor shows it. For "QuorvelProperties 1\n\"A\" = I2 1\nEnd\n" the last pass
    // sees the empty text after the final newline and stops.
    while (start <= text.size()) {
        qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0) nl = text.size();
        QStringView line = text.mid(start, nl - start);
        start = nl + 1;
        ++lineNo;
        // Dropping a trailing carriage return lets files with CRLF line ends parse the same.
        if (line.endsWith(u'\r')) line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            if (nl == text.size()) break;
            continue;
        }
        // Only blank and # lines may follow End; any entry or repeated header after it fails.
        if (endSeen) return fail(lineNo, QStringLiteral("text after the End line"));
        if (!headerSeen) {
            if (trimmed != kHeader)
                return fail(lineNo, QStringLiteral("not a property file: the first line must be \"%1\"").arg(kHeader));
            headerSeen = true;
            continue;
        }
        if (trimmed == kEnd) {
            endSeen = true;
            continue;
        }
        QString why;
        qsizetype pos = 0;
        auto key = ParseQuotedText(trimmed, pos, &why);
        if (!key) return fail(lineNo, QStringLiteral("the key: %1 (a line reads \"Key\" = Kind value)").arg(why));
        while (pos < trimmed.size() && trimmed[pos].isSpace()) ++pos;
        if (pos >= trimmed.size() || trimmed[pos] != u'=')
            return fail(lineNo, QStringLiteral("= expected after the key (a line reads \"Key\" = Kind value)"));
        ++pos;
        auto value = ParseVariantText(trimmed.mid(pos), &why);
        if (!value) return fail(lineNo, QStringLiteral("the value of \"%1\": %2").arg(*key, why));
        // A repeated key fails instead of letting the later value win, and the message names both
        // lines.
        if (firstLine.contains(*key))
            return fail(lineNo, QStringLiteral("key \"%1\" appears twice (first on line %2)").arg(*key).arg(firstLine[*key]));
        firstLine.insert(*key, lineNo);
        r.store.Store(*key, *value);
        if (nl == text.size()) break;
    }
    // Input of only blanks and comments ends here, reported as a missing header.
    if (!headerSeen) return fail(lineNo, QStringLiteral("empty file: the line \"%1\" is missing").arg(kHeader));
    if (!endSeen) return fail(lineNo, QStringLiteral("the file ends before its End line; it was cut short"));
    r.ok = true;
    return r;
}

}  // namespace quorvel
