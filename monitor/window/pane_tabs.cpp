#include "window/pane_tabs.h"

#include <QEvent>
#include <QStackedWidget>

namespace kestrin {

void PaneTabs::PlaceOnPage(int page, QWidget* child, QRect paneRect)
{
    if (placed_.empty())
        if (auto* stack = findChild<QStackedWidget*>())
            stack->installEventFilter(this);
    child->setParent(widget(page));
    placed_.push_back({page, child, paneRect});
    Reposition();
}

// The page area moves only when the tab row or the pane is laid out again, which the page
// stack sees as its own move or resize.
bool PaneTabs::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        Reposition();
    return QTabWidget::eventFilter(watched, e);
}

void PaneTabs::Reposition()
{
    // Every page fills the same area, but only the current one is laid out, so measure that
    // area on the page stack itself.
    auto* stack = findChild<QStackedWidget*>();
    if (!stack)
        return;
    const QPoint pageOrigin = stack->mapTo(this, stack->contentsRect().topLeft());
    for (const Placed& p : placed_)
        p.child->setGeometry(p.paneRect.translated(-pageOrigin));
}

} // namespace kestrin
