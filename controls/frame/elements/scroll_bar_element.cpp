#include "scroll_bar_element.h"

#include <QScrollBar>

namespace quorvel::frame {

ScrollBarElement::ScrollBarElement(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    bar_ = new QScrollBar(Qt::Vertical, parent);
    SetWidget(bar_);
    // A drag reports its change once, when the thumb is released, as hosts expect of a scroll
    // bar's change event; otherwise a handler that refuses a value would snap it back mid-drag.
    bar_->setTracking(false);
    QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int) {
        if (onChange_) onChange_();
    });
}

void ScrollBarElement::SetRange(int min, int max) { bar_->setRange(min, max); }
void ScrollBarElement::SetSteps(int smallChange, int largeChange) {
    bar_->setSingleStep(smallChange);
    bar_->setPageStep(largeChange);
}
void ScrollBarElement::SetValue(int value) { bar_->setValue(value); }
int ScrollBarElement::Value() const { return bar_->value(); }
int ScrollBarElement::Min() const { return bar_->minimum(); }
int ScrollBarElement::Max() const { return bar_->maximum(); }
void ScrollBarElement::SetEnabled(bool enabled) { bar_->setEnabled(enabled); }
bool ScrollBarElement::Enabled() const { return bar_->isEnabled(); }

QJsonObject ScrollBarElement::Describe() const {
    QJsonObject o = Element::Describe();
    o[QStringLiteral("min")] = bar_->minimum();
    o[QStringLiteral("max")] = bar_->maximum();
    o[QStringLiteral("value")] = bar_->value();
    o[QStringLiteral("smallChange")] = bar_->singleStep();
    o[QStringLiteral("largeChange")] = bar_->pageStep();
    o[QStringLiteral("enabled")] = bar_->isEnabled();
    return o;
}

}  // namespace quorvel::frame
