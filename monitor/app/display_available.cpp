#include "display_available.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace kestrin {

bool DisplayAvailable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // A display variable left behind (a closed X session, ssh without forwarding) would make
    // the window abort at start; a local display must have its socket.
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty() &&
        QFileInfo::exists(wayland.startsWith(u'/') ? wayland
                                                  : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + wayland))
        return true;
    const QString x = qEnvironmentVariable("DISPLAY");
    if (x.isEmpty())
        return false;
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(x);
    return !m.hasMatch() || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(1));
}

} // namespace kestrin
