/*
 * Spells what a readout's digit cells show using only testhost::Element on the control's binary
 * interface: '.' for the point picture, the digit for a one-digit "glyph N" tag, and '?'
 * otherwise.
 */
#include "readout_view.h"

#include <control_view.h>

#include <QJsonObject>

namespace quorvel::readouttest {

QString Cells(IControl *control, int count) {
    QString shown;
    for (int cell = 0; cell < count; ++cell) {
        const QString tag =
            testhost::Element(control, QStringLiteral("Image2"), cell).value(QStringLiteral("picture")).toString();
        if (tag == QLatin1String("point"))
            shown += QLatin1Char('.');
        else if (tag.startsWith(QLatin1String("glyph ")) && tag.size() == 7)
            shown += tag.back();
        else
            shown += QLatin1Char('?');
    }
    return shown;
}

}  // namespace quorvel::readouttest
