#pragma once

#include <QFrame>
#include <QPixmap>

namespace kestrin {

// A picture box holding a fixed 32 x 32 icon on a background that shows the state.
class IndicatorBox : public QFrame {
public:
    explicit IndicatorBox(QWidget* parent = nullptr);

    void setIcon(const QPixmap& icon);
    void setBackground(const QColor& colour);
    QColor background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap icon_;
    QColor background_{255, 0, 0};
};

} // namespace kestrin
