/*
 * Gives four Song face names, in Chinese and Latin spellings, two fallback faces as substitutes
 * the first time it is called, skipping any name that already has substitutes; the static
 * initializer makes later calls do nothing.
 */
#include "song_faces.h"

#include <QFont>
#include <QStringList>

namespace quorvel::frame {

void EnsureSongFaces() {
    static const bool done = [] {
        const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")};
        for (const char *face : {"宋体", "新宋体", "SimSun", "NSimSun"}) {
            const QString name = QString::fromUtf8(face);
            if (QFont::substitutes(name).isEmpty()) QFont::insertSubstitutions(name, song);
        }
        return true;
    }();
    (void)done;
}

}  // namespace quorvel::frame
