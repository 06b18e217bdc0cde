#pragma once

#include "element.h"

#include <functional>

class QScrollBar;

namespace quorvel::frame {

// A vertical scroll bar; its position grows downward.
class ScrollBarElement : public Element {
public:
    ScrollBarElement(QWidget *parent, QString name, int index = -1);

    void SetRange(int min, int max);
    void SetSteps(int smallChange, int largeChange);
    void SetValue(int value);  // raises the change notification when the position moves
    int Value() const;
    int Min() const;
    int Max() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // The change notification, from the user or from code.
    void OnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

    QScrollBar *Bar() const { return bar_; }
    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "ScrollBar"; }

private:
    QScrollBar *bar_;
    std::function<void()> onChange_;
};

using ScrollBarArray = ElementArray<ScrollBarElement>;

}  // namespace quorvel::frame
