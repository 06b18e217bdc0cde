/*
 * Owns a QTimer whose timeout calls the stored handler, if one is set. SetInterval and SetEnabled
 * store their value and call Apply, which restarts the timer from the combined state.
 */
#include "timer_element.h"

namespace quorvel::frame {

TimerElement::TimerElement(QString name, int index) : Element(std::move(name), index) {
    // Asks Qt for millisecond accuracy rather than coarse timing.
    timer_.setTimerType(Qt::PreciseTimer);
    // Because timer_ is the context object, the connection ends when the element and its timer are
    // destroyed.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        if (onTimer_) onTimer_();
    });
}

void TimerElement::SetInterval(int ms) {
    interval_ = std::max(0, ms);
    Apply();
}

void TimerElement::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Apply();
}

void TimerElement::Apply() {
    // Restarting on every change gives a full interval after a re-enable, as the platform does.
    timer_.stop();
    // An interval of 0 leaves the timer stopped, even when enabled.
    if (enabled_ && interval_ > 0) timer_.start(interval_);
}

QJsonObject TimerElement::Describe() const {
    // Builds its own object instead of calling Element::Describe, so no geometry keys appear.
    QJsonObject o;
    o[QStringLiteral("name")] = Name();
    if (Index() >= 0) o[QStringLiteral("index")] = Index();
    o[QStringLiteral("kind")] = QLatin1String(Kind());
    o[QStringLiteral("interval")] = interval_;
    o[QStringLiteral("enabled")] = enabled_;
    return o;
}

}  // namespace quorvel::frame
