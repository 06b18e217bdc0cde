/*
 * Runs a command script against one Container. It reads an optional library path and a script
 * source from the arguments; the script defaults to standard input, also chosen by "-". Each line
 * is trimmed, parsed with ParseCommand and handed to Run. A parse error is printed with its line
 * number, and like a failed Run it only marks the run as failed, so later lines still execute.
 * Reading stops at end of input or after a quit command. Exit status is 2 for bad options or an
 * unreadable script, 1 when any line or the library load failed, and 0 otherwise.
 */
#include "command_parser.h"
#include "container.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace quorvel::container;

namespace {
void Usage(QTextStream &err) {
    err << "usage: quorvel-container [--library <libquorvel.so>] [<command file> | -]\n"
           "Reads one command a line from the file, or from standard input.\n\n"
        << CommandSummary() << Qt::endl;
}
}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString libraryPath;
    QString scriptPath = QStringLiteral("-");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // A trailing "--library" with no path fails this test, falls into the next branch and is
        // reported as an unknown option.
        if (args[i] == QLatin1String("--library") && i + 1 < args.size()) {
            libraryPath = args[++i];
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            Usage(out);
            return 0;
        } else if (args[i].startsWith(u'-') && args[i] != QLatin1String("-")) {
            err << "unknown option " << args[i] << Qt::endl;
            Usage(err);
            return 2;
        } else {
            scriptPath = args[i];
        }
    }

    QFile script;
    // "-" reads the already open standard input. Any other argument names a file. When several
    // plain arguments are given, the last one wins.
    bool opened = scriptPath == QLatin1String("-") ? script.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
                                                   : (script.setFileName(scriptPath), script.open(QIODevice::ReadOnly | QIODevice::Text));
    if (!opened) {
        err << scriptPath << ": " << script.errorString() << Qt::endl;
        return 2;
    }

    Container container(out, err);
    bool allOk = true;
    // A failed library load is remembered in the exit status, but the script still runs.
    if (!libraryPath.isEmpty()) allOk = container.OpenLibrary(libraryPath);
    int lineNo = 0;
    while (!script.atEnd()) {
        const QString line = QString::fromUtf8(script.readLine()).trimmed();
        // Blank and comment lines are counted too, so reported numbers match the script's own
        // lines.
        ++lineNo;
        const ParsedCommand parsed = ParseCommand(line);
        if (!parsed.ok) {
            out << "error line " << lineNo << ": " << parsed.error << Qt::endl;
            allOk = false;
            continue;
        }
        if (!container.Run(parsed.command)) allOk = false;
        // Quit ends the loop after Run, whether or not Run succeeded.
        if (parsed.command.kind == CommandKind::Quit) break;
    }
    // A script that met any error says so in its exit status.
    return allOk ? 0 : 1;
}
