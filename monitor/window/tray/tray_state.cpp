/*
 * Maps a monitor core's state to what the tray shows: the grey, green or red of two icon halves,
 * the pixmap set drawn from them, and tooltip text. ColoursOf gives one UPS's colours.
 * RoomColoursOf merges several, keeping the worst of each half. NoticeOf turns the log lines of
 * one refresh into a single notification, using ClassifyLogMessage to decide whether any line is
 * abnormal.
 */
#include "tray_state.h"

#include <QPainter>
#include <QPixmap>

#include "core/update_log.h"

namespace kestrin::tray {

namespace {

bool Flag(int16_t v) { return quorvel::FromBool16(v); }

const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGrey(160, 160, 160);

QString Phases(int32_t a, int32_t b, int32_t c, const char* unit)
{
    return QStringLiteral("%1 %2 %3 %4").arg(a).arg(b).arg(c).arg(QLatin1String(unit));
}

}  // namespace

// The communication half stays grey until the state is known. The supply half stays grey until a
// frame was read, and it turns red when the input is not OK or the UPS is on bypass.
TrayColours ColoursOf(Knowledge known, const UpsStatus& status)
{
    TrayColours colours{kGrey, kGrey};
    if (known.stateKnown)
        colours.comm = Flag(status.Status.CommOk) ? kGreen : kRed;
    // Without communication the supply half keeps the last state read, as the window does.
    if (known.frameRead)
        colours.supply = Flag(status.Status.InputOk) && !Flag(status.IsBypass) ? kGreen : kRed;
    return colours;
}

TrayColours RoomColoursOf(const std::vector<TrayColours>& each)
{
    // Red returns at once; grey is kept over green for the rest of the scan. {green, grey, green}
    // gives grey and {grey, red} gives red. An empty list gives grey, not green.
    const auto worst = [&each](QColor TrayColours::*half) {
        QColor colour = kGreen;
        for (const TrayColours& c : each) {
            if (c.*half == kRed)
                return kRed;
            if (c.*half == kGrey)
                colour = kGrey;
        }
        return each.empty() ? kGrey : colour;
    };
    return {worst(&TrayColours::comm), worst(&TrayColours::supply)};
}

QIcon TrayIcon(const TrayColours& colours)
{
    QIcon icon;
    // Several sizes, so the tray host can choose the one nearest its slot.
    for (int size : {16, 22, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the antialiased edge and the outline stay inside the pixmap.
        const QRectF disc(0.5, 0.5, size - 1.0, size - 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(colours.comm);
        // Qt angles are in sixteenths of a degree. Starting at 90° (the top) and sweeping 180°
        // counter-clockwise fills the left half with communication. Starting at 270° fills the
        // right half with supply.
        p.drawPie(disc, 90 * 16, 180 * 16);
        p.setBrush(colours.supply);
        p.drawPie(disc, 270 * 16, 180 * 16);
        // The outline scales with the icon: 1 px at 16, 4 px at 64.
        p.setPen(QPen(Qt::black, size / 16.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString TrayTooltip(Knowledge known, const TypFrame& frame, const UpsStatus& status)
{
    // The checks run in this order: with communication lost before any frame arrived, there are
    // still no readings to show.
    if (!known.stateKnown)
        return QStringLiteral("Kestrin\n正在读取UPS状态");
    if (!known.frameRead)
        return QStringLiteral("Kestrin\n通讯异常\n尚未读到UPS状态");
    const auto& s = frame.Sample;
    QStringList lines{QStringLiteral("Kestrin")};
    lines << (Flag(status.Status.CommOk) ? QStringLiteral("通讯正常") : QStringLiteral("通讯异常（以下为最后读数）"));
    lines << (Flag(status.Status.InputOk) ? QStringLiteral("交流输入正常") : QStringLiteral("交流输入异常"));
    lines << QStringLiteral("输入电压 ") + Phases(s.Vi0, s.Vi1, s.Vi2, "V");
    lines << QStringLiteral("输出电压 ") + Phases(s.Vo0, s.Vo1, s.Vo2, "V");
    lines << QStringLiteral("输出负载 ") + Phases(s.Io0, s.Io1, s.Io2, "%");
    lines << QStringLiteral("电池电压 %1 V").arg(s.BV);
    return lines.join(u'\n');
}

QString RoomTrayTooltip(const std::vector<RoomTrayLine>& ups)
{
    QStringList lines{QStringLiteral("Kestrin: %1台UPS").arg(ups.size())};
    for (const RoomTrayLine& u : ups) {
        QString state;
        if (!u.known.stateKnown)
            state = QStringLiteral("正在读取UPS状态");
        else if (!Flag(u.status.Status.CommOk))
            state = QStringLiteral("通讯异常");
        else
            state = QStringLiteral("通讯正常");
        if (u.known.frameRead)
            state += Flag(u.status.Status.InputOk) ? QStringLiteral("，交流输入正常") : QStringLiteral("，交流输入异常");
        lines << u.name + QStringLiteral(": ") + state;
    }
    return lines.join(u'\n');
}

Notice NoticeOf(const QStringList& lines, const QStringList& ups)
{
    Notice n;
    QStringList messages;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // "MM-DD-YYYY HH:MM:SS  message": the notification carries its own time.
        const QString message = line.mid(19).trimmed();
        // Lines beyond the names given go unnamed.
        const QString name = i < ups.size() ? ups[i] : QString();
        messages << (name.isEmpty() ? message : QStringLiteral("[%1] %2").arg(name, message));
        // The two-space lead restores the form the message has after the time in a log line. A
        // message the classifier does not recognise counts as abnormal, and one abnormal line
        // makes the whole notice abnormal.
        const auto change = ClassifyLogMessage(QStringLiteral("  %1").arg(message).toStdString());
        n.abnormal = n.abnormal || (change ? !change->normal : true);
    }
    n.title = n.abnormal ? QStringLiteral("UPS报警") : QStringLiteral("UPS恢复正常");
    n.body = messages.join(u'\n');
    return n;
}

}  // namespace kestrin::tray
