// Writes the type library description, the interface id resources and the
// toolbox bitmaps from the same tables the library is built from, so the
// resources compiled into the library can never disagree with its code.

#include <frame/class_table.h>
#include <frame/type_library.h>
#include <toolbox.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

using namespace quorvel;

namespace {
// Opens the file for writing, truncating it, and counts a short write as a failure. It reports the
// path on stderr and returns false, so the caller can go on to the other files and still fail at
// the end.
bool WriteFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        std::fprintf(stderr, "quorvel_typelib_gen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
}  // namespace

// Takes exactly one argument, the output folder; any other count exits with 2. The exit code is 1
// when at least one file could not be written, and 0 when every write succeeded.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel_typelib_gen <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Both subfolders must exist before files are written into them. The result of mkpath is not
    // checked, so a folder that cannot be made shows up as write failures below.
    QDir().mkpath(out + QStringLiteral("/iid"));
    QDir().mkpath(out + QStringLiteral("/bitmaps"));
    // Builds a Qt resource collection under the /quorvel prefix that lists each file written, with
    // paths relative to the output folder.
    QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/quorvel\">\n");
    bool ok = WriteFile(out + QStringLiteral("/Lumiq.json"), QJsonDocument(frame::TypeLibraryDescription()).toJson());
    qrc += QStringLiteral("    <file>Lumiq.json</file>\n");
    for (const frame::ClassRow &row : frame::ClassTable()) {
        const QString upper = QString::fromLatin1(row.name).toUpper();
        // Each class row gets two id resources named from its upper-cased name: _IID_ for the
        // interface and _SRCIID_ for the events. A row named Foo gives _IID_FOO and _SRCIID_FOO.
        for (bool events : {false, true}) {
            const QString name = (events ? QStringLiteral("_SRCIID_") : QStringLiteral("_IID_")) + upper;
            // WriteFile comes first in the &&, so one failure does not skip the later writes; ok
            // stays true only while every write succeeds.
            ok = WriteFile(out + QStringLiteral("/iid/") + name, frame::InterfaceIdResource(row, events)) && ok;
            qrc += QStringLiteral("    <file>iid/%1</file>\n").arg(name);
        }
    }
    // One bitmap is written for each toolbox picture number from first to last inclusive, named by
    // that number.
    for (int n = pictures::kToolboxFirst; n <= pictures::kToolboxLast; ++n) {
        const QString name = QStringLiteral("bitmaps/%1.bmp").arg(n);
        if (!pictures::ToolboxPicture(n).save(out + u'/' + name, "BMP")) {
            std::fprintf(stderr, "quorvel_typelib_gen: cannot write %s\n", qPrintable(name));
            ok = false;
        }
        // The file is listed whether or not it saved; the exit code carries the failure.
        qrc += QStringLiteral("    <file>%1</file>\n").arg(name);
    }
    qrc += QStringLiteral("  </qresource>\n</RCC>\n");
    // The collection is written last, after every file it names.
    ok = WriteFile(out + QStringLiteral("/quorvel.qrc"), qrc.toUtf8()) && ok;
    return ok ? 0 : 1;
}
