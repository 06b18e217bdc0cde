#include "live_window.h"

#include "tests/frame_builder.h"
#include "window/form_layout.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <map>

namespace kestrin {
namespace {

using test::LiveWindow;
using test::PtyUps;
using kestrin::testing::MakeFrame;

// Counts the paint events each watched widget receives.
class Paints : public QObject {
public:
    void Watch(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count[watched];
        return false;
    }
    std::map<QObject*, int> count;
};

// At the 2 s refresh most readings stay as they were; repainting them all is most of what an
// idle window costs. Skipping them must never leave a changed reading unshown, also when a
// reading comes back to a value it had before.
TEST(Repaint, ARefreshRepaintsOnlyTheReadingsThatChanged)
{
    PtyUps ups;
    ASSERT_TRUE(ups.Ok());
    LiveWindow window(ups.Path());
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
    // The page of figures, where the line edits are on screen.
    auto* pane = window.form->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    ASSERT_NE(pane, nullptr);
    pane->setCurrentIndex(static_cast<int>(Tab::Figures));
    const auto settle = [] { QTest::qWait(50); };

    // Input phase A 350 V, then 175 V; nothing else moves.
    const std::vector<uint8_t> frameA = MakeFrame({{4, 0x00}, {5, 0x04}, {34, 0x01}});
    const std::vector<uint8_t> frameB = MakeFrame({{4, 0x00}, {5, 0x02}, {34, 0x01}});
    ups.frame = frameA;
    window.PollAndRefresh(&ups);
    settle();
    const QString inputA = window.Text("Text6");

    Paints paints;
    std::map<QString, QLineEdit*> boxes;
    for (int i = 2; i <= 23; ++i) {
        const QString name = QStringLiteral("Text%1").arg(i);
        auto* box = qobject_cast<QLineEdit*>(window.form->Control(name));
        ASSERT_NE(box, nullptr) << name.toStdString();
        if (!box->isVisible())
            continue;  // on another page: never painted either way
        boxes[name] = box;
        paints.Watch(box);
    }
    ASSERT_TRUE(boxes.count("Text6") && boxes.count("Text9"));

    window.PollAndRefresh(&ups);
    settle();
    for (const auto& [name, box] : boxes)
        EXPECT_EQ(paints.count[box], 0) << name.toStdString() << " repainted unchanged";

    ups.frame = frameB;
    window.PollAndRefresh(&ups);
    settle();
    EXPECT_NE(window.Text("Text6"), inputA);
    EXPECT_GT(paints.count[boxes["Text6"]], 0) << "the changed reading is repainted";
    EXPECT_EQ(paints.count[boxes["Text9"]], 0) << "output phase A did not change";

    ups.frame = frameA;
    window.PollAndRefresh(&ups);
    settle();
    EXPECT_EQ(window.Text("Text6"), inputA) << "back to the earlier value";
}

}  // namespace
}  // namespace kestrin
