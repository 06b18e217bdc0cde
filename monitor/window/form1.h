#pragma once

#include "commands/operator_panel.h"
#include "commands/shutdown_check_timer.h"
#include "core/monitor_core.h"
#include "window/readout_host.h"

#include <functional>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace kestrin {

class DiagramBox;
class IndicatorBox;
class PaneTabs;
class ProcBar;

struct WindowOptions {
    QString picturesDir;   // the six diagram GIFs
    bool simulated = false;
    // The NUT server's UPS the readings come from (ups@host); empty for a serial line.
    QString source;
    // Who the UPS is (maker, model, serial, place), from the settings; empty when unknown.
    QString identity;
    // Log lines kept in Text1; the oldest go first so the box never slows the window down.
    int logLineCap = 10000;
    // Set when the window shows one UPS of several: the operator's commands name it and ask
    // before they go, since the wrong UPS switched off cannot be switched back from here.
    QString upsName;
};

// The monitor's window. It shows what the core computed and passes the operator's presses to
// the operator panel; the core's timers (Timer1, Timer2) and the panel's Timer3 drive it.
class Form1 : public QMainWindow {
public:
    Form1(MonitorCore& core, OperatorPanel& panel, std::unique_ptr<ReadoutHost> readouts,
          const WindowOptions& options, QWidget* parent = nullptr);
    ~Form1() override;

    // The listener the core reports to; install it before the core starts.
    CoreListener Listener();
    // Runs as the window closes, before the event loop ends.
    void OnClosing(std::function<void()> handler) { closing_ = std::move(handler); }

    // Copies the core's latest displays, indicators, captions and diagram onto the widgets.
    void ShowRefresh();
    // The indicator colours and captions as the core holds them now.
    void ShowStatus();
    void AppendLogLine(const QString& line);
    void ShowNotice(const QString& notice);
    // While hidden (another UPS of a room is shown) a refresh only keeps the operator panel
    // up to date; showing it again brings every widget up to date at once.
    void SetLive(bool live);
    bool Live() const { return live_; }

    ShutdownCheckTimer& Timer3() { return timer3_; }
    const ReadoutHost* Readouts() const { return readouts_.get(); }
    QWidget* Control(const QString& name) const;
    // The rejected-entry box while it is open.
    QMessageBox* WrongEntryBox() const { return wrongEntry_; }
    // The box that asks before a command goes to one UPS of several, while it is open.
    QMessageBox* ConfirmBox() const { return confirm_; }
    QString Notice() const { return notice_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    std::function<void()> closing_;
    void Build();
    void BuildOne(const struct Place& place);
    void Wire();
    void OnConfirm();
    // Runs `action` at once for a lone UPS; for one of several, once the operator says yes.
    void AskFirst(const QString& question, std::function<void()> action);
    void ShowSchedule();
    QString OptionName() const;

    // What a refresh needs of one control the core names: found once, not parsed and searched
    // for again at every refresh; and the readout value last handed to it.
    struct Shown {
        QWidget* widget = nullptr;
        QString name;
        std::optional<float> readout;
    };
    Shown& ShownControl(std::string_view name);

    MonitorCore& core_;
    OperatorPanel& panel_;
    std::unique_ptr<ReadoutHost> readouts_;
    WindowOptions options_;
    ShutdownCheckTimer timer3_;

    std::map<QString, QWidget*> controls_;
    std::map<std::string, Shown, std::less<>> shown_;
    PaneTabs* pane_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    DiagramBox* diagram_ = nullptr;
    QLabel* statusNotice_ = nullptr;
    QLabel* statusSchedule_ = nullptr;
    QLabel* statusSource_ = nullptr;
    QPointer<QMessageBox> wrongEntry_;
    QPointer<QMessageBox> confirm_;
    bool live_ = true;
    QString notice_;
    QString readoutProblem_;
    bool upsOffSeen_ = false;
};

} // namespace kestrin
