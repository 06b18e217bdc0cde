#include "window/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrin {

namespace {

QString FirstExisting(const QStringList& candidates)
{
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return QDir::cleanPath(c);
    return QDir::cleanPath(candidates.front());
}

} // namespace

QString DefaultPicturesDir()
{
    const QString app = QCoreApplication::applicationDirPath();
    return FirstExisting({app + QStringLiteral("/pictures"),
                          app + QStringLiteral("/../share/kestrin/pictures")});
}

QString DefaultLibraryPath()
{
    const QString app = QCoreApplication::applicationDirPath();
    return FirstExisting({app + QStringLiteral("/../controls/library/libquorvel.so"),
                          app + QStringLiteral("/../lib/libquorvel.so")});
}

} // namespace kestrin
