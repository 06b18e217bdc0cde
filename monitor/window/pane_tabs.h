#pragma once

#include <QTabWidget>
#include <vector>

namespace kestrin {

// SSTab1. Its controls are placed in pane coordinates (the corner of the tab row is 0, 0), as
// the layout gives them; the pane maps them onto whichever page holds them.
class PaneTabs : public QTabWidget {
public:
    explicit PaneTabs(QWidget* parent = nullptr) : QTabWidget(parent) {}

    void PlaceOnPage(int page, QWidget* child, QRect paneRect);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Reposition();

    struct Placed {
        int page;
        QWidget* child;
        QRect paneRect;
    };
    std::vector<Placed> placed_;
};

} // namespace kestrin
