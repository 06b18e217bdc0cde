#pragma once
// What the tray icon shows, as plain functions of the core's state: the colours of its two
// halves (communication, supply) and the tooltip with the main readings; and how a burst of
// news lines becomes one desktop notification.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <vector>

#include "core/status.h"
#include "protocol/frame.h"

namespace kestrin::tray {

struct TrayColours {
    QColor comm;
    QColor supply;
};

// What the monitor knows: the communication state once it is known (a frame read, or
// communication declared lost), the UPS's own state and readings only once a frame was read.
struct Knowledge {
    bool stateKnown = false;
    bool frameRead = false;
};

// Grey until known; then the monitor's own green and red.
TrayColours ColoursOf(Knowledge known, const UpsStatus& status);
// A room's one icon: each half red if any UPS's is, else grey while any is unknown, else green.
TrayColours RoomColoursOf(const std::vector<TrayColours>& each);
QIcon TrayIcon(const TrayColours& colours);
QString TrayTooltip(Knowledge known, const TypFrame& frame, const UpsStatus& status);
// A room's: a line a UPS, its name and the two halves in words.
struct RoomTrayLine {
    QString name;
    Knowledge known;
    UpsStatus status;
};
QString RoomTrayTooltip(const std::vector<RoomTrayLine>& ups);

struct Notice {
    QString title;
    QString body;
    bool abnormal = false;
};
// Lines told together (one refresh's changes) as one notification; abnormal if any line is.
// `ups`, where given, names the UPS of each line of a room: "[NAME] message".
Notice NoticeOf(const QStringList& lines, const QStringList& ups = {});

}  // namespace kestrin::tray
