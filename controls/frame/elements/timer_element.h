#pragma once

#include "element.h"

#include <QTimer>

#include <functional>

namespace quorvel::frame {

// A timer child: fires every Interval milliseconds while enabled; an interval
// of 0 never fires. It has no place on the surface.
class TimerElement : public Element {
public:
    explicit TimerElement(QString name, int index = -1);

    void SetInterval(int ms);
    int Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    void OnTimer(std::function<void()> handler) { onTimer_ = std::move(handler); }

    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "Timer"; }

private:
    void Apply();
    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
    std::function<void()> onTimer_;
};

}  // namespace quorvel::frame
