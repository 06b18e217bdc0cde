#pragma once
// The window over a room of UPSes: an overview with a row for each (name, state, load,
// battery, a red mark for trouble), and the chosen UPS's own four tabs one click further.
// Each UPS keeps its own Form1, operator panel and log; only the one shown repaints.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

#include "window/room_row.h"

class QAction;
class QStackedWidget;
class QTableWidget;

namespace kestrin {

class Form1;
class MonitorCore;
class MonitorDriver;
struct CommandRequests;

// One UPS's operator requests, each written into that UPS's log as it is made, so the log (and
// the event-log file, where each line carries the UPS's name) says which UPS was asked.
CommandRequests LoggedRequests(MonitorCore& core, const std::string& upsName);

struct RoomUps {
    MonitorDriver* driver;  // its UpsBoard is made already
    Form1* form;            // taken over by the room window
};

class RoomWindow : public QMainWindow {
public:
    explicit RoomWindow(const std::vector<RoomUps>& ups, QWidget* parent = nullptr);

    void ShowOverview();
    void ShowUps(int index);
    // -1 while the overview shows.
    int Shown() const { return shown_; }
    const std::vector<RoomRow>& Rows() const { return rows_; }
    QTableWidget* Overview() const { return table_; }
    Form1* FormOf(int index) const { return ups_.at(static_cast<size_t>(index)).form; }

    // Runs as the window closes, before the event loop ends.
    void OnClosing(std::function<void()> handler) { closing_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowRow(int index);
    void ShowTitle();

    std::vector<RoomUps> ups_;
    std::vector<RoomRow> rows_;
    QStackedWidget* stack_ = nullptr;
    QTableWidget* table_ = nullptr;
    QAction* back_ = nullptr;
    int shown_ = -1;
    std::function<void()> closing_;
};

}  // namespace kestrin
