#include "display_available.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <optional>

namespace kestrin {

namespace {

// The number of a local X display (":N", ":N.S", "unix:N.S"); none for any other form. Parsed
// by hand: a regular expression here would map and compile PCRE for one check at start.
std::optional<QStringView> LocalXDisplayNumber(QStringView display)
{
    if (display.startsWith(u"unix:"))
        display = display.mid(4);
    if (!display.startsWith(u':'))
        return std::nullopt;
    display = display.mid(1);
    const auto digits = [](QStringView s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    const qsizetype dot = display.indexOf(u'.');
    const QStringView number = dot < 0 ? display : display.left(dot);
    if (!digits(number) || (dot >= 0 && !digits(display.mid(dot + 1))))
        return std::nullopt;
    return number;
}

} // namespace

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
    const std::optional<QStringView> number = LocalXDisplayNumber(x);
    return !number || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number->toString());
}

} // namespace kestrin
