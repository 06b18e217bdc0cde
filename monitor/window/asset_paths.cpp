#include "window/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrin {

QString ProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString BesideProgram(const QStringList& relativeCandidates)
{
    const QString dir = ProgramDir();
    for (const QString& c : relativeCandidates)
        if (QFileInfo::exists(dir + u'/' + c))
            return QDir::cleanPath(dir + u'/' + c);
    return QDir::cleanPath(dir + u'/' + relativeCandidates.front());
}

namespace {

// Relative to the installed program, as the build that installed it laid the prefix out.
const QString kToLib = QStringLiteral(KESTRIN_BIN_TO_LIB);
const QString kToData = QStringLiteral(KESTRIN_BIN_TO_DATA);

} // namespace

QString DefaultPicturesDir()
{
    return BesideProgram({kToData + QStringLiteral("/pictures"), QStringLiteral("pictures")});
}

QString DefaultLibraryPath()
{
    return BesideProgram({kToLib + QStringLiteral("/libquorvel.so.1"),
                          QStringLiteral("../controls/library/libquorvel.so")});
}

QString DefaultReadoutsDir()
{
    // The build tree has no copy: the window's own resources hold the same files.
    const QString installed = BesideProgram({kToData + QStringLiteral("/readouts")});
    return QFileInfo::exists(installed) ? installed : QStringLiteral(":/kestrin/readouts");
}

} // namespace kestrin
