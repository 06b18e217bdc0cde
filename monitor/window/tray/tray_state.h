#pragma once
// What the tray icon shows, as plain functions of the core's state: the colours of its two
// halves (communication, supply) and the tooltip with the main readings; and how a burst of
// news lines becomes one desktop notification.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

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
QIcon TrayIcon(const TrayColours& colours);
QString TrayTooltip(Knowledge known, const TypFrame& frame, const UpsStatus& status);

struct Notice {
    QString title;
    QString body;
    bool abnormal = false;
};
// Lines told together (one refresh's changes) as one notification; abnormal if any line is.
Notice NoticeOf(const QStringList& lines);

}  // namespace kestrin::tray
