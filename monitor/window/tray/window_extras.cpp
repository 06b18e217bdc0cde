/*
 * Adds the desktop extras a monitor window carries: a tray icon and a status-bar label for the
 * host shutdown policy. TrayNotices is parented to the window and registers an observer on each
 * watched core. Received frames and refreshes redraw the icon and tooltip. Log lines and refreshes
 * pass through each UPS's NewsGate, and the lines it lets out are queued and sent as one
 * notification per event-loop pass. The label follows the policy attachment's Changed signal.
 */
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
// One icon for one UPS, or for a room, where it shows the worst of them and names each line's UPS.
class TrayNotices : public QObject {
public:
    // Each Watched is held by unique_ptr, so the pointers the observer lambdas capture stay valid
    // as the vector grows. The list must not be empty, since Show reads its front.
    TrayNotices(const std::vector<std::pair<std::string, MonitorCore*>>& ups, QMainWindow& window)
        : QObject(&window), tray_(this)
    {
        for (const auto& [name, core] : ups)
            ups_.push_back(std::make_unique<Watched>(Watched{QString::fromStdString(name), *core}));
        // The icon is set before the tray icon is shown.
        Show();
        // Only a single click (Trigger) brings the window back and forward.
        QObject::connect(&tray_, &QSystemTrayIcon::activated, &window, [&window](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) {
                window.showNormal();
                window.raise();
                window.activateWindow();
            }
        });
        tray_.show();
        for (const auto& u : ups_) {
            Watched* w = u.get();
            CoreListener watch;
            // The gate decides which log lines become news, given whether the state is known yet.
            watch.logLine = [this, w](const std::string& line) { Tell(*w, w->gate.OnLine(line, w->core.StateKnown())); };
            watch.received = [this, w] {
                // Latches once a frame arrived with communication OK; it is never cleared.
                w->frameRead = w->frameRead ||
                               (w->core.StateKnown() && quorvel::FromBool16(w->core.Status().Status.CommOk));
                Show();
            };
            watch.refreshed = [this, w] {
                Tell(*w, w->gate.OnRefreshed(w->core.StateKnown(), w->frameRead));
                Show();
            };
            w->core.addObserver(watch);
        }
    }

private:
    struct Watched {
        QString name;
        MonitorCore& core;
        policy::NewsGate gate = {};
        bool frameRead = false;
    };

    void Show()
    {
        std::vector<TrayColours> each;
        std::vector<RoomTrayLine> lines;
        for (const auto& u : ups_) {
            const Knowledge known{u->core.StateKnown(), u->frameRead};
            each.push_back(ColoursOf(known, u->core.Status()));
            lines.push_back({u->name, known, u->core.Status()});
        }
        const bool room = ups_.size() > 1;
        const TrayColours colours = room ? RoomColoursOf(each) : each.front();
        // shown_ starts as invalid colours, so the first call always sets an icon. After that,
        // pixmaps are redrawn only on a change.
        if (colours.comm != shown_.comm || colours.supply != shown_.supply) {
            shown_ = colours;
            tray_.setIcon(TrayIcon(colours));
        }
        // Every tooltip set goes out to the tray host (a D-Bus signal on most desktops), so an
        // unchanged one is not sent again at each refresh; the icon's own tooltip is the reference.
        const Watched& first = *ups_.front();
        const QString tip = room ? RoomTrayTooltip(lines)
                                 : TrayTooltip(lines.front().known, first.core.Frame(), first.core.Status());
        if (tip != tray_.toolTip())
            tray_.setToolTip(tip);
    }

    void Tell(const Watched& from, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            pending_ << QString::fromStdString(line);
            // Names are kept only for a room; a single UPS's lines stay unnamed.
            pendingUps_ << (ups_.size() > 1 ? from.name : QString());
        }
        // Coalescing: one zero-delay timer per pass of the event loop. Lines told before it fires,
        // from any UPS, join the same notification.
        if (lines.empty() || flushQueued_)
            return;
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            flushQueued_ = false;
            // exchange empties both queues, so lines told afterwards start a new notification.
            const Notice n = NoticeOf(std::exchange(pending_, {}), std::exchange(pendingUps_, {}));
            tray_.showMessage(n.title, n.body,
                              n.abnormal ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 10000);
        });
    }

    std::vector<std::unique_ptr<Watched>> ups_;
    QSystemTrayIcon tray_;
    TrayColours shown_;
    QStringList pending_;
    QStringList pendingUps_;
    bool flushQueued_ = false;
};

}  // namespace

void AttachWindowExtras(QMainWindow& window, MonitorDriver& driver, bool trayIcon)
{
    // One unnamed entry, so its tooltip and notices carry no UPS name.
    if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable())
        new TrayNotices({{std::string(), &driver.Core()}}, window);

    // The label exists only if the policy attachment was already attached to this driver.
    if (auto* policy = policy::FindHostShutdown(driver)) {
        auto* label = new QLabel(&window);
        label->setObjectName(QStringLiteral("HostShutdownStatus"));
        window.statusBar()->addPermanentWidget(label);
        const auto show = [label, policy] {
            label->setText(policy->StatusText());
            // Hidden while empty, so the status bar keeps no blank slot.
            label->setVisible(!label->text().isEmpty());
        };
        QObject::connect(policy, &policy::HostShutdownAttachment::Changed, label, show);
        // The first call shows the current state before any Changed signal arrives.
        show();
    }
}

void AttachRoomTray(QMainWindow& window, const std::vector<std::pair<std::string, MonitorDriver*>>& ups)
{
    if (ups.empty() || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    std::vector<std::pair<std::string, MonitorCore*>> cores;
    for (const auto& [name, driver] : ups)
        cores.emplace_back(name, &driver->Core());
    new TrayNotices(cores, window);
}

}  // namespace kestrin::tray
