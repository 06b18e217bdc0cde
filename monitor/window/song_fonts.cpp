/*
 * Registers Qt font substitutions so each of four Song face names resolves to AR PL UMing CN, then
 * TW.
 */
#include "window/song_fonts.h"

#include <QFont>
#include <QStringList>

namespace kestrin {

void InstallSongSubstitutions()
{
    const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")};
    for (const char* face : {"宋体", "新宋体", "SimSun", "NSimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(face), song);
}

} // namespace kestrin
