#pragma once

#include <QAbstractButton>

namespace kestrin {

// A push button drawn flat: a face, a thin border and the caption in its own colour.
// Its one event is QAbstractButton::clicked.
class FlatButton : public QAbstractButton {
public:
    explicit FlatButton(QWidget* parent = nullptr);

    void setTextColour(const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QColor textColour_ = Qt::black;
    bool hovered_ = false;
};

} // namespace kestrin
