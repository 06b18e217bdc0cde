#include "window/pane_tabs.h"

namespace kestrin {

void PaneTabs::PlaceOnPage(int page, QWidget* child, QRect paneRect)
{
    child->setParent(widget(page));
    placed_.push_back({page, child, paneRect});
    Reposition();
}

void PaneTabs::resizeEvent(QResizeEvent* e)
{
    QTabWidget::resizeEvent(e);
    Reposition();
}

void PaneTabs::Reposition()
{
    for (const Placed& p : placed_) {
        const QPoint pageOrigin = widget(p.page)->mapTo(this, QPoint(0, 0));
        p.child->setGeometry(p.paneRect.translated(-pageOrigin));
    }
}

} // namespace kestrin
