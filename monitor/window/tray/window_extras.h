#pragma once
// What the window adds to the desktop beyond itself: the tray icon with its tooltip and
// notifications, and the host shutdown policy's state in the status bar.
#include <string>
#include <utility>
#include <vector>

class QMainWindow;

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::tray {

// Call after the attachments ran and before the driver starts. One UPS of several has no tray
// icon of its own: a row of icons, one a UPS, would tell the desktop nothing it could tell apart.
void AttachWindowExtras(QMainWindow& window, MonitorDriver& driver, bool trayIcon = true);
// A room's one tray icon: the worst of its UPSes, a tooltip line a UPS, and every UPS's news as
// notifications that name it. Before the drivers start.
void AttachRoomTray(QMainWindow& window, const std::vector<std::pair<std::string, MonitorDriver*>>& ups);

}  // namespace kestrin::tray
