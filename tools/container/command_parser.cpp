/*
 * Turns one line of a container script into a Command, or into an error that says what is wrong
 * and shows the accepted form. ParseCommand reads the verb through a Cursor over the line. Small
 * helpers share that cursor and one error text to take the verb's words: needWord for required
 * words, member for a name or dispatch id, value for a variant in the variant text syntax, and
 * noMore to reject anything left over. Parsing stops at the first problem, and Fail builds a
 * result with ok false; a blank or '#' line yields ok with kind None.
 */
#include "command_parser.h"

#include <quorvel/variant_text.h>

namespace quorvel::container {

namespace {

// A read position over the line; every helper in ParseCommand advances the same pos, so words are
// taken strictly left to right.
struct Cursor {
    QStringView text;
    qsizetype pos = 0;

    void SkipBlanks() {
        while (pos < text.size() && text[pos].isSpace()) ++pos;
    }
    // Skips blanks as a side effect, so after a false result pos sits on the next word.
    bool AtEnd() {
        SkipBlanks();
        return pos >= text.size();
    }
    // A bare word, or a quoted text when it starts with a double quote (paths with blanks).
    std::optional<QString> Word(QString *error) {
        SkipBlanks();
        if (pos >= text.size()) return std::nullopt;
        // A word starting with a double quote is read by ParseQuotedText, which gets the error
        // pointer; any other word runs to the next blank, so a bare word never holds a space.
        if (text[pos] == u'"') return ParseQuotedText(text, pos, error);
        const qsizetype start = pos;
        while (pos < text.size() && !text[pos].isSpace()) ++pos;
        return text.mid(start, pos - start).toString();
    }
    // Returns the unread rest of the line, for error messages.
    QString Rest() {
        SkipBlanks();
        return text.mid(pos).toString();
    }
};

// ok stays false, so callers can return Fail(error) at any point of the parse.
ParsedCommand Fail(const QString &why) {
    ParsedCommand p;
    p.error = why;
    return p;
}

std::optional<MemberRef> ParseMember(const QString &word) {
    MemberRef m;
    m.name = word;
    // A 0x prefix, in either case, demands hex that fits 32 bits: 0x68030000 gives that id, while
    // 0x1FFFFFFFF or 0xZZ is rejected rather than taken as a name.
    if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qulonglong v = word.mid(2).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
        m.id = static_cast<DispId>(static_cast<uint32_t>(v));
        return m;
    }
    bool ok = false;
    // Otherwise a decimal in the int32 range becomes the id, negatives included (-4 gives id -4);
    // any other word, such as Value or 12abc, stays a name with no id. The name is kept as written
    // in every case, for output.
    const qlonglong v = word.toLongLong(&ok, 10);
    if (ok) {
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        m.id = static_cast<DispId>(v);
    }
    return m;
}

std::optional<int> ParseInt(const QString &word) {
    bool ok = false;
    const int v = word.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

QString CommandSummary() {
    return QStringLiteral(
        "load <library path>\n"
        "load-registered <programmatic name>\n"
        "register | unregister\n"
        "create <programmatic name | {class id}> [from <property file>]\n"
        "release\n"
        "mode design | run\n"
        "put <member | 0xDISPID> <value>\n"
        "get <member | 0xDISPID>\n"
        "call <member | 0xDISPID> [<value> ...]\n"
        "answer <event> <argument index> <value>\n"
        "save <property file>\n"
        "resize <width twips> <height twips>\n"
        "extent\n"
        "elements\n"
        "render <png file>\n"
        "wait <milliseconds>\n"
        "quit\n"
        "values: Empty | Nothing | I2 n | I4 n | R4 x | R8 x | Bool True|False | Str \"text\" | "
        "Bytes <lower bound> [hex ...] | Record <Type> { Field = value; ... }");
}

ParsedCommand ParseCommand(QStringView line) {
    Cursor c{line};
    c.SkipBlanks();
    ParsedCommand p;
    p.ok = true;
    // Blank and comment lines succeed with kind None; the '#' test uses the trimmed line, so
    // indented comments count too.
    if (c.AtEnd() || line.trimmed().startsWith(u'#')) return p;
    QString error;
    // The verb is lower-cased, so LOAD and Load match as well.
    const QString verb = c.Word(&error).value_or(QString()).toLower();
    Command &cmd = p.command;

    auto needWord = [&](const char *what, const char *form) -> std::optional<QString> {
        auto w = c.Word(&error);
        // An empty word counts as missing, as with a quoted empty text; an error already set while
        // reading the word is kept instead of the generic message. E.g. a bare load gives: library
        // path is missing; use: load <library path>.
        if (!w || w->isEmpty()) {
            error = error.isEmpty() ? QStringLiteral("%1 is missing; use: %2").arg(QLatin1String(what), QLatin1String(form))
                                    : error;
            return std::nullopt;
        }
        return w;
    };
    auto noMore = [&](const char *form) {
        // Any leftover word fails the command: get Value extra gives unexpected "extra"; use: get
        // <member | 0xDISPID>.
        if (c.AtEnd()) return true;
        error = QStringLiteral("unexpected \"%1\"; use: %2").arg(c.Rest(), QLatin1String(form));
        return false;
    };
    auto member = [&](const char *form) -> bool {
        auto w = needWord("member", form);
        if (!w) return false;
        auto m = ParseMember(*w);
        if (!m) {
            error = QStringLiteral("\"%1\" is not a member name or dispatch id; use: %2").arg(*w, QLatin1String(form));
            return false;
        }
        cmd.member = *m;
        return true;
    };
    auto value = [&]() -> std::optional<Variant> {
        QString why;
        c.SkipBlanks();
        // The variant text parser reads from the cursor's text and position, and its reason is
        // wrapped as bad value: ...
        auto v = ParseVariantText(c.text, c.pos, &why);
        if (!v) error = QStringLiteral("bad value: %1").arg(why);
        return v;
    };

    if (verb == u"load") {
        cmd.kind = CommandKind::Load;
        auto w = needWord("library path", "load <library path>");
        if (!w) return Fail(error);
        cmd.text = *w;
        if (!noMore("load <library path>")) return Fail(error);
    } else if (verb == u"load-registered") {
        cmd.kind = CommandKind::LoadRegistered;
        auto w = needWord("programmatic name", "load-registered <programmatic name>");
        if (!w) return Fail(error);
        cmd.text = *w;
        if (!noMore("load-registered <programmatic name>")) return Fail(error);
    } else if (verb == u"register" || verb == u"unregister" || verb == u"release" || verb == u"extent" ||
               verb == u"elements" || verb == u"quit") {
        cmd.kind = verb == u"register"     ? CommandKind::Register
                   : verb == u"unregister" ? CommandKind::Unregister
                   : verb == u"release"    ? CommandKind::Release
                   : verb == u"extent"     ? CommandKind::Extent
                   : verb == u"elements"   ? CommandKind::Elements
                                           : CommandKind::Quit;
        // These verbs take nothing more, and the error shows the verb itself as the form.
        if (!noMore(qPrintable(verb))) return Fail(error);
    } else if (verb == u"create") {
        const char *form = "create <programmatic name | {class id}> [from <property file>]";
        cmd.kind = CommandKind::Create;
        auto w = needWord("class", form);
        if (!w) return Fail(error);
        cmd.text = *w;
        // After the class, only from <property file> is allowed: create A.B from x.props sets text
        // A.B and fromFile x.props, while create A.B x.props fails with expected "from".
        if (!c.AtEnd()) {
            auto from = c.Word(&error);
            if (!from || from->toLower() != u"from") return Fail(QStringLiteral("expected \"from\"; use: %1").arg(QLatin1String(form)));
            auto file = needWord("property file", form);
            if (!file) return Fail(error);
            cmd.fromFile = *file;
            if (!noMore(form)) return Fail(error);
        }
    } else if (verb == u"mode") {
        cmd.kind = CommandKind::Mode;
        auto w = needWord("mode", "mode design | run");
        if (!w) return Fail(error);
        // Mode names are compared case-insensitively; run sets userMode and design clears it.
        if (w->toLower() == u"design")
            cmd.userMode = false;
        else if (w->toLower() == u"run")
            cmd.userMode = true;
        else
            return Fail(QStringLiteral("unknown mode \"%1\"; use: mode design | run").arg(*w));
        if (!noMore("mode design | run")) return Fail(error);
    } else if (verb == u"put") {
        cmd.kind = CommandKind::Put;
        if (!member("put <member | 0xDISPID> <value>")) return Fail(error);
        // Exactly one value follows the member; a second one is rejected by noMore.
        auto v = value();
        if (!v) return Fail(error);
        cmd.values.push_back(*v);
        if (!noMore("put <member | 0xDISPID> <value>")) return Fail(error);
    } else if (verb == u"get") {
        cmd.kind = CommandKind::Get;
        if (!member("get <member | 0xDISPID>")) return Fail(error);
        if (!noMore("get <member | 0xDISPID>")) return Fail(error);
    } else if (verb == u"call") {
        cmd.kind = CommandKind::Call;
        if (!member("call <member | 0xDISPID> [<value> ...]")) return Fail(error);
        // Values are read until the line ends, so call may carry none at all; the first bad value
        // fails the whole command.
        while (!c.AtEnd()) {
            auto v = value();
            if (!v) return Fail(error);
            cmd.values.push_back(*v);
        }
    } else if (verb == u"answer") {
        const char *form = "answer <event> <argument index> <value>";
        cmd.kind = CommandKind::Answer;
        auto ev = needWord("event", form);
        if (!ev) return Fail(error);
        cmd.text = *ev;
        auto idx = needWord("argument index", form);
        if (!idx) return Fail(error);
        auto n = ParseInt(*idx);
        // The argument index must be a non-negative int; it travels in first, and the value in
        // values[0].
        if (!n || *n < 0) return Fail(QStringLiteral("\"%1\" is not an argument index; use: %2").arg(*idx, QLatin1String(form)));
        cmd.first = *n;
        auto v = value();
        if (!v) return Fail(error);
        cmd.values.push_back(*v);
        if (!noMore(form)) return Fail(error);
    } else if (verb == u"save" || verb == u"render") {
        const bool save = verb == u"save";
        const char *form = save ? "save <property file>" : "render <png file>";
        cmd.kind = save ? CommandKind::Save : CommandKind::Render;
        auto w = needWord("file", form);
        if (!w) return Fail(error);
        cmd.text = *w;
        if (!noMore(form)) return Fail(error);
    } else if (verb == u"resize") {
        const char *form = "resize <width twips> <height twips>";
        cmd.kind = CommandKind::Resize;
        auto w = needWord("width", form);
        // Height is read only when a width was found, so the error text stays the one for the
        // first missing word.
        auto h = w ? needWord("height", form) : std::nullopt;
        if (!w || !h) return Fail(error);
        auto wn = ParseInt(*w), hn = ParseInt(*h);
        // Both sizes must be non-negative ints: resize 1440 -1 fails, while resize 0 0 passes.
        if (!wn || !hn || *wn < 0 || *hn < 0) return Fail(QStringLiteral("sizes are whole twips, 0 or more; use: %1").arg(QLatin1String(form)));
        cmd.first = *wn;
        cmd.second = *hn;
        if (!noMore(form)) return Fail(error);
    } else if (verb == u"wait") {
        cmd.kind = CommandKind::Wait;
        auto w = needWord("milliseconds", "wait <milliseconds>");
        if (!w) return Fail(error);
        auto n = ParseInt(*w);
        // A negative or non-numeric wait is rejected; wait 0 passes.
        if (!n || *n < 0) return Fail(QStringLiteral("\"%1\" is not a number of milliseconds; use: wait <milliseconds>").arg(*w));
        cmd.first = *n;
        if (!noMore("wait <milliseconds>")) return Fail(error);
    } else {
        // An unknown verb, including the empty verb left by a failed read, gets the whole command
        // list in the message.
        return Fail(QStringLiteral("unknown command \"%1\"; commands are:\n%2").arg(verb, CommandSummary()));
    }
    return p;
}

}  // namespace quorvel::container
