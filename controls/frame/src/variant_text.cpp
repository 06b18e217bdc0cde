/*
 * Writes Variant values as one-line text of the form "Kind payload" and parses that text back, as
 * the property files use it. QuoteText and ParseQuotedText quote strings with backslash escapes.
 * ParseValue reads the kind word, then the payload in the shape FormatVariantText writes, and
 * recurses for record fields up to a fixed depth. Errors travel as a message through an optional
 * out parameter while the result is an empty optional.
 */
#include <quorvel/variant_text.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quorvel {

namespace {

// std::to_chars without a precision writes the shortest text that reads back to the same value, so
// 0.1f gives "0.1" rather than a long expansion.
template <typename F>
QString ShortestReal(F v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Lowercase with a leading zero: 10 gives "0a".
QString Hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')); }

void SkipBlanks(QStringView t, qsizetype &pos) {
    while (pos < t.size() && (t[pos] == u' ' || t[pos] == u'\t')) ++pos;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Returns an empty string when no word character follows, which callers report as a missing kind,
// name or type.
QString ReadWord(QStringView t, qsizetype &pos) {
    SkipBlanks(t, pos);
    const qsizetype start = pos;
    while (pos < t.size() && IsWordChar(t[pos])) ++pos;
    return t.mid(start, pos - start).toString();
}

// A number token runs to the next blank or delimiter.
std::string ReadNumberToken(QStringView t, qsizetype &pos) {
    SkipBlanks(t, pos);
    std::string s;
    while (pos < t.size()) {
        const QChar c = t[pos];
        if (c == u' ' || c == u'\t' || c == u';' || c == u'}' || c == u']') break;
        // A non-ASCII character ends the token, since it cannot be part of a number and cannot be
        // narrowed to char.
        if (c.unicode() > 0x7f) break;
        s.push_back(static_cast<char>(c.unicode()));
        ++pos;
    }
    return s;
}

// Accepts the whole token or nothing: a leading + is skipped because from_chars rejects it, and
// leftover characters fail, so "12x" and "+" both give nullopt. Values out of range fail too, such
// as R8 1e400.
template <typename T>
std::optional<T> FromChars(const std::string &s) {
    T v{};
    const char *b = s.data();
    const char *e = s.data() + s.size();
    if (!s.empty() && s[0] == '+') ++b;
    if (b == e) return std::nullopt;
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr != e) return std::nullopt;
    return v;
}

// Always returns false, so a caller can record the message and fail in one step.
bool Fail(QString *error, const QString &message) {
    if (error) *error = message;
    return false;
}

}  // namespace

QString QuoteText(const QString &text) {
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '"') out += QStringLiteral("\\\"");
        else if (u == '\\') out += QStringLiteral("\\\\");
        else if (u == '\n') out += QStringLiteral("\\n");
        else if (u == '\r') out += QStringLiteral("\\r");
        else if (u == '\t') out += QStringLiteral("\\t");
        else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A valid surrogate pair is copied as is, so characters beyond the basic plane stay
            // readable.
            out += c;
            out += text[++i];
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate()) {
            // An unpaired surrogate cannot be written as UTF-8; escaping keeps it exact.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

// Writes forms such as "I4 -5", "Bool True", "Bytes 1 [0a ff]" and "Record Pt { X = I2 1; Y = I2 2
// }", with an empty record as "Record Pt {}", in the shapes ParseValue reads.
QString FormatVariantText(const Variant &v) {
    switch (v.type()) {
    case VarType::Empty: return QStringLiteral("Empty");
    case VarType::Object: return QStringLiteral("Nothing");
    case VarType::I2: return QStringLiteral("I2 %1").arg(v.toI2());
    case VarType::I4: return QStringLiteral("I4 %1").arg(v.toI4());
    case VarType::R4: return QStringLiteral("R4 ") + ShortestReal(v.toR4());
    case VarType::R8: return QStringLiteral("R8 ") + ShortestReal(v.toR8());
    case VarType::Bool: return v.toBool() ? QStringLiteral("Bool True") : QStringLiteral("Bool False");
    case VarType::String: return QStringLiteral("Str ") + QuoteText(v.toString());
    case VarType::ByteArray: {
        const ByteArray b = v.toBytes();
        QString out = QStringLiteral("Bytes %1 [").arg(b.lowerBound);
        for (size_t i = 0; i < b.bytes.size(); ++i) {
            if (i) out += u' ';
            out += Hex2(b.bytes[i]);
        }
        return out + u']';
    }
    case VarType::Record: {
        const Record r = v.toRecord();
        QString out = QStringLiteral("Record ") + r.typeName + QStringLiteral(" {");
        for (size_t i = 0; i < r.fields.size(); ++i) {
            out += i ? QStringLiteral("; ") : QStringLiteral(" ");
            out += r.fields[i].first + QStringLiteral(" = ") + FormatVariantText(r.fields[i].second);
        }
        return out + (r.fields.empty() ? QStringLiteral("}") : QStringLiteral(" }"));
    }
    }
    return QString();
}

// Leading blanks are skipped, and on success pos stands just past the closing quote. A backslash
// as the last character is reported as an unclosed text.
std::optional<QString> ParseQuotedText(QStringView t, qsizetype &pos, QString *error) {
    SkipBlanks(t, pos);
    if (pos >= t.size() || t[pos] != u'"') {
        Fail(error, QStringLiteral("expected a quoted text"));
        return std::nullopt;
    }
    ++pos;
    QString out;
    while (pos < t.size()) {
        const QChar c = t[pos++];
        if (c == u'"') return out;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (pos >= t.size()) break;
        const QChar e = t[pos++];
        switch (e.unicode()) {
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            if (pos + 4 > t.size()) {
                Fail(error, QStringLiteral("\\u needs four hexadecimal digits"));
                return std::nullopt;
            }
            bool ok = false;
            const uint code = t.mid(pos, 4).toUInt(&ok, 16);
            if (!ok) {
                Fail(error, QStringLiteral("\\u needs four hexadecimal digits"));
                return std::nullopt;
            }
            out += QChar(char16_t(code));
            pos += 4;
            break;
        }
        default:
            Fail(error, QStringLiteral("unknown escape \\%1 (known: \\\" \\\\ \\n \\r \\t \\uXXXX)").arg(e));
            return std::nullopt;
        }
    }
    Fail(error, QStringLiteral("text not closed: a closing \" is missing"));
    return std::nullopt;
}

namespace {
// Records nest; a bound keeps a hostile file from exhausting the stack.
constexpr int kMaxRecordDepth = 16;

// depth counts the enclosing records; a record is refused at depth 16, so at most sixteen levels
// nest. Kind words and True/False are case-sensitive here, unlike the reading of strings in
// Variant's conversions.
std::optional<Variant> ParseValue(QStringView t, qsizetype &pos, QString *error, int depth) {
    const QString kind = ReadWord(t, pos);
    auto fail = [&](const QString &m) -> std::optional<Variant> {
        Fail(error, m);
        return std::nullopt;
    };
    if (kind == u"Empty") return Variant();
    if (kind == u"Nothing") return Variant::Nothing();
    if (kind == u"I2" || kind == u"I4") {
        const std::string tok = ReadNumberToken(t, pos);
        // Both integer kinds are read into 64 bits first, so "I2 40000" fails with the range
        // message rather than as unreadable.
        const auto v = FromChars<int64_t>(tok);
        if (!v) return fail(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(kind, QString::fromStdString(tok)));
        if (kind == u"I2") {
            if (*v < -32768 || *v > 32767) return fail(QStringLiteral("I2 value %1 is outside -32768..32767").arg(*v));
            return Variant::I2(static_cast<int16_t>(*v));
        }
        if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
            return fail(QStringLiteral("I4 value %1 is outside the 32-bit range").arg(*v));
        return Variant::I4(static_cast<int32_t>(*v));
    }
    if (kind == u"R4") {
        const std::string tok = ReadNumberToken(t, pos);
        const auto v = FromChars<float>(tok);
        if (!v) return fail(QStringLiteral("R4 needs a number, not \"%1\"").arg(QString::fromStdString(tok)));
        return Variant::R4(*v);
    }
    if (kind == u"R8") {
        const std::string tok = ReadNumberToken(t, pos);
        const auto v = FromChars<double>(tok);
        if (!v) return fail(QStringLiteral("R8 needs a number, not \"%1\"").arg(QString::fromStdString(tok)));
        return Variant::R8(*v);
    }
    if (kind == u"Bool") {
        const QString w = ReadWord(t, pos);
        if (w == u"True") return Variant::Bool(true);
        if (w == u"False") return Variant::Bool(false);
        return fail(QStringLiteral("Bool needs True or False, not \"%1\"").arg(w));
    }
    if (kind == u"Str") {
        auto s = ParseQuotedText(t, pos, error);
        if (!s) return std::nullopt;
        return Variant::Str(*s);
    }
    if (kind == u"Bytes") {
        const std::string tok = ReadNumberToken(t, pos);
        // The lower bound token ends at a blank, so "Bytes 0 [" works while "Bytes 0[" reads "0["
        // and fails.
        const auto lb = FromChars<int32_t>(tok);
        if (!lb) return fail(QStringLiteral("Bytes needs its lower bound first, then [hex bytes]"));
        SkipBlanks(t, pos);
        if (pos >= t.size() || t[pos] != u'[') return fail(QStringLiteral("Bytes needs [ after the lower bound"));
        ++pos;
        ByteArray b;
        b.lowerBound = *lb;
        for (;;) {
            SkipBlanks(t, pos);
            if (pos >= t.size()) return fail(QStringLiteral("Bytes not closed: ] is missing"));
            if (t[pos] == u']') {
                ++pos;
                break;
            }
            bool ok = false;
            // Each byte is exactly two hex digits followed by a blank, ] or the end, so "[411]"
            // fails.
            const uint byte = pos + 2 <= t.size() ? t.mid(pos, 2).toUInt(&ok, 16) : 0;
            if (!ok || (pos + 2 < t.size() && t[pos + 2] != u' ' && t[pos + 2] != u']'))
                return fail(QStringLiteral("Bytes holds two-digit hexadecimal bytes separated by blanks"));
            b.bytes.push_back(static_cast<uint8_t>(byte));
            pos += 2;
        }
        return Variant::Bytes(std::move(b));
    }
    if (kind == u"Record") {
        if (depth >= kMaxRecordDepth) return fail(QStringLiteral("records nest deeper than %1 levels").arg(kMaxRecordDepth));
        Record r;
        r.typeName = ReadWord(t, pos);
        if (r.typeName.isEmpty()) return fail(QStringLiteral("Record needs its type name"));
        SkipBlanks(t, pos);
        if (pos >= t.size() || t[pos] != u'{') return fail(QStringLiteral("Record needs { after its type name"));
        ++pos;
        SkipBlanks(t, pos);
        // Empty braces give a record without fields, which is written back as "{}".
        if (pos < t.size() && t[pos] == u'}') {
            ++pos;
            return Variant::Rec(std::move(r));
        }
        for (;;) {
            const QString name = ReadWord(t, pos);
            if (name.isEmpty()) return fail(QStringLiteral("a record field needs a name"));
            SkipBlanks(t, pos);
            if (pos >= t.size() || t[pos] != u'=') return fail(QStringLiteral("record field %1 needs =").arg(name));
            ++pos;
            // Each field value is parsed one level deeper and may itself be a record; after it
            // only ; for another field or } for the end may follow.
            auto v = ParseValue(t, pos, error, depth + 1);
            if (!v) return std::nullopt;
            r.fields.emplace_back(name, std::move(*v));
            SkipBlanks(t, pos);
            if (pos < t.size() && t[pos] == u';') {
                ++pos;
                continue;
            }
            if (pos < t.size() && t[pos] == u'}') {
                ++pos;
                return Variant::Rec(std::move(r));
            }
            return fail(QStringLiteral("Record not closed: ; or } expected"));
        }
    }
    if (kind.isEmpty()) return fail(QStringLiteral("a value is missing (kinds: Empty Nothing I2 I4 R4 R8 Bool Str Bytes Record)"));
    return fail(QStringLiteral("unknown kind \"%1\" (kinds: Empty Nothing I2 I4 R4 R8 Bool Str Bytes Record)").arg(kind));
}

}  // namespace

// Leaves pos after the value, so a caller can go on reading the same line.
std::optional<Variant> ParseVariantText(QStringView t, qsizetype &pos, QString *error) {
    return ParseValue(t, pos, error, 0);
}

// Only blanks may follow the value: "I4 1 x" fails, and the message quotes the trailing "x".
std::optional<Variant> ParseVariantText(QStringView t, QString *error) {
    qsizetype pos = 0;
    auto v = ParseVariantText(t, pos, error);
    if (!v) return std::nullopt;
    SkipBlanks(t, pos);
    if (pos != t.size()) {
        Fail(error, QStringLiteral("unexpected text after the value: \"%1\"").arg(t.mid(pos).toString()));
        return std::nullopt;
    }
    return v;
}

}  // namespace quorvel
