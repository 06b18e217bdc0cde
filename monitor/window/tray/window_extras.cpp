#include "window_extras.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

#include "core/monitor_driver.h"
#include "news_gate.h"
#include "policy_attach.h"
#include "tray_state.h"

namespace kestrin::tray {

namespace {

// The tray icon lives as long as the window; lines told in one refresh go out as one message.
class TrayNotices : public QObject {
public:
    TrayNotices(MonitorCore& core, QMainWindow& window) : QObject(&window), core_(core), tray_(this)
    {
        tray_.setToolTip(TrayTooltip({}, core.Frame(), core.Status()));
        Show();
        QObject::connect(&tray_, &QSystemTrayIcon::activated, &window, [&window](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) {
                window.showNormal();
                window.raise();
                window.activateWindow();
            }
        });
        tray_.show();
        CoreListener watch;
        watch.logLine = [this](const std::string& line) { Tell(gate_.OnLine(line, core_.StateKnown())); };
        watch.received = [this] {
            frameRead_ = frameRead_ || (core_.StateKnown() && quorvel::FromBool16(core_.Status().Status.CommOk));
            Show();
        };
        watch.refreshed = [this] {
            Tell(gate_.OnRefreshed(core_.StateKnown(), frameRead_));
            Show();
        };
        core.addObserver(watch);
    }

private:
    void Show()
    {
        const Knowledge known{core_.StateKnown(), frameRead_};
        const TrayColours colours = ColoursOf(known, core_.Status());
        if (colours.comm != shown_.comm || colours.supply != shown_.supply) {
            shown_ = colours;
            tray_.setIcon(TrayIcon(colours));
        }
        // Every tooltip set goes out to the tray host (a D-Bus signal on most desktops), so an
        // unchanged one is not sent again at each refresh; the icon's own tooltip is the reference.
        if (const QString tip = TrayTooltip(known, core_.Frame(), core_.Status()); tip != tray_.toolTip())
            tray_.setToolTip(tip);
    }

    void Tell(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            pending_ << QString::fromStdString(line);
        if (lines.empty() || flushQueued_)
            return;
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            flushQueued_ = false;
            const Notice n = NoticeOf(std::exchange(pending_, {}));
            tray_.showMessage(n.title, n.body,
                              n.abnormal ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 10000);
        });
    }

    MonitorCore& core_;
    QSystemTrayIcon tray_;
    policy::NewsGate gate_;
    TrayColours shown_;
    QStringList pending_;
    bool frameRead_ = false;
    bool flushQueued_ = false;
};

}  // namespace

void AttachWindowExtras(QMainWindow& window, MonitorDriver& driver, bool trayIcon)
{
    if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable())
        new TrayNotices(driver.Core(), window);

    if (auto* policy = policy::FindHostShutdown(driver)) {
        auto* label = new QLabel(&window);
        label->setObjectName(QStringLiteral("HostShutdownStatus"));
        window.statusBar()->addPermanentWidget(label);
        const auto show = [label, policy] {
            label->setText(policy->StatusText());
            label->setVisible(!label->text().isEmpty());
        };
        QObject::connect(policy, &policy::HostShutdownAttachment::Changed, label, show);
        show();
    }
}

}  // namespace kestrin::tray
