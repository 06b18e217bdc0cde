/*
 * Builds the room window as a stack whose page 0 is the overview table and whose page i+1 is UPS
 * i's Form1. Each UPS's board subscription refreshes its row through ShowRow, which writes only
 * changed cells and renews the title when trouble or the name changes. ShowUps and ShowOverview
 * switch pages and keep only the shown form live. Closing runs the closing handler, then closes
 * each form's open dialogs.
 */
#include "window/room_window.h"

#include "commands/operator_panel.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "window/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestrin {

namespace {

enum Column { kMark, kName, kState, kLoad, kBattery, kColumns };

const QColor kTroubleRed(255, 0, 0);
const QColor kFineGreen(0, 160, 0);

void SetText(QTableWidgetItem* item, const std::string& text)
{
    // An item given its own text again still tells the view to repaint it.
    if (const QString value = QString::fromStdString(text); item->text() != value)
        item->setText(value);
}

}  // namespace

// Wraps each core request so that its line, tagged with the UPS's name, reaches the log before the
// request is made. The outer lambda captures suffix by reference only while it runs; each returned
// lambda holds its own copy of the line.
CommandRequests LoggedRequests(MonitorCore& core, const std::string& upsName)
{
    const std::string suffix = " (UPS " + upsName + ")";
    const auto logged = [&core, &suffix](const char* what, void (MonitorCore::*request)()) {
        return [&core, line = std::string(what) + suffix, request] {
            core.AppendLog(line);
            (core.*request)();
        };
    };
    return {logged("  已请求消音 silence requested", &MonitorCore::RequestSilence),
            logged("  已请求关机 shutdown requested", &MonitorCore::RequestShutdown),
            logged("  已请求开机 power-on requested", &MonitorCore::RequestPowerOn)};
}

RoomWindow::RoomWindow(const std::vector<RoomUps>& ups, QWidget* parent)
    : QMainWindow(parent), ups_(ups), rows_(ups.size())
{
    setObjectName(QStringLiteral("RoomWindow"));
    auto* bar = addToolBar(QStringLiteral("UPS"));
    bar->setObjectName(QStringLiteral("RoomBar"));
    bar->setMovable(false);
    // Escape returns to the overview; the action is disabled while the overview shows.
    back_ = bar->addAction(QStringLiteral("← 全部UPS (All UPSes)"), this, &RoomWindow::ShowOverview);
    back_->setObjectName(QStringLiteral("BackToOverview"));
    back_->setShortcut(Qt::Key_Escape);

    stack_ = new QStackedWidget(this);
    setCentralWidget(stack_);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(QStringLiteral("全部UPS (All UPSes): 选择一台UPS查看其四个选项卡 (choose a UPS to see its tabs)"));
    layout->addWidget(heading);
    // One row per UPS in the order given. A row's index is also the UPS's index, and the UPS's
    // page is index + 1.
    table_ = new QTableWidget(static_cast<int>(ups.size()), kColumns, page);
    table_->setObjectName(QStringLiteral("RoomOverview"));
    table_->setHorizontalHeaderLabels({QString(), QStringLiteral("名称 (Name)"), QStringLiteral("状态 (State)"),
                                       QStringLiteral("负载 (Load)"), QStringLiteral("电池 (Battery)")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Fixed widths: a reading that changes repaints its cell and lays nothing out again.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(kState, QHeaderView::Stretch);
    table_->setColumnWidth(kMark, 24);
    table_->setColumnWidth(kName, 140);
    table_->setColumnWidth(kLoad, 90);
    table_->setColumnWidth(kBattery, 90);
    for (int r = 0; r < table_->rowCount(); ++r)
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            if (c == kLoad || c == kBattery)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(r, c, item);
        }
    layout->addWidget(table_);
    stack_->addWidget(page);
    // A click or Enter on a row shows that UPS.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { ShowUps(row); });
    connect(table_, &QTableWidget::cellActivated, this, [this](int row, int) { ShowUps(row); });

    for (size_t i = 0; i < ups_.size(); ++i) {
        Form1* form = ups_[i].form;
        // Turning the form into a plain widget lets it sit in the stack. It starts not live, since
        // only ShowUps makes a form live.
        form->setWindowFlags(Qt::Widget);
        form->SetLive(false);
        stack_->addWidget(form);
        // The form's own exit button ends the program, as it does alone.
        form->OnClosing([this] { close(); });
        const int index = static_cast<int>(i);
        // The board publishes the UPS's readings after every change of its core.
        UpsBoard::Of(*ups_[i].driver).Subscribe([self = QPointer<RoomWindow>(this), index] {
            if (self)
                self->ShowRow(index);
        });
        rows_[i].name = UpsBoard::Of(*ups_[i].driver).Identity().name;
        rows_[i].communicating = true;  // differs from the first row worked out, so it is shown
        ShowRow(index);
    }
    ShowOverview();
}

void RoomWindow::ShowRow(int index)
{
    const RoomRow row = RoomRowOf(*UpsBoard::Of(*ups_[static_cast<size_t>(index)].driver).Current());
    RoomRow& shown = rows_[static_cast<size_t>(index)];
    // An equal row changes nothing, so repeated publications of the same readings cause no
    // repaint.
    if (row == shown)
        return;
    // The title counts troubled rows and names the shown UPS, so only a change in trouble or name
    // needs a new title.
    const bool troubleChanged = row.trouble != shown.trouble || row.name != shown.name;
    shown = row;
    QTableWidgetItem* mark = table_->item(index, kMark);
    SetText(mark, "●");
    if (troubleChanged || mark->foreground().color() != (row.trouble ? kTroubleRed : kFineGreen)) {
        mark->setForeground(row.trouble ? kTroubleRed : kFineGreen);
        mark->setToolTip(row.trouble ? QStringLiteral("需要查看 (needs a look)") : QStringLiteral("正常 (normal)"));
    }
    SetText(table_->item(index, kName), row.name);
    SetText(table_->item(index, kState), RoomStateText(row));
    SetText(table_->item(index, kLoad), PercentText(row.load));
    SetText(table_->item(index, kBattery), PercentText(row.charge));
    if (troubleChanged)
        ShowTitle();
}

void RoomWindow::ShowTitle()
{
    std::string shown;
    if (shown_ >= 0) {
        // For a form titled "X - Y", everything from " - " on is appended, giving "UPS n - Y".
        shown = "UPS " + rows_[static_cast<size_t>(shown_)].name;
        // What the form alone would say after the program's name: simulated, its source, who it is.
        const QString own = FormOf(shown_)->windowTitle();
        if (const qsizetype dash = own.indexOf(QStringLiteral(" - ")); dash >= 0)
            shown += own.mid(dash).toStdString();
    }
    setWindowTitle(QString::fromStdString(RoomTitle(rows_, shown)));
}

void RoomWindow::ShowOverview()
{
    // The form being left stops being live before the overview takes page 0.
    if (shown_ >= 0)
        FormOf(shown_)->SetLive(false);
    shown_ = -1;
    stack_->setCurrentIndex(0);
    back_->setEnabled(false);
    ShowTitle();
}

void RoomWindow::ShowUps(int index)
{
    // Out-of-range indices are ignored, so Shown stays either -1 or a valid index.
    if (index < 0 || index >= static_cast<int>(ups_.size()))
        return;
    // Choosing the shown UPS again keeps its form live without switching it off first.
    if (shown_ >= 0 && shown_ != index)
        FormOf(shown_)->SetLive(false);
    shown_ = index;
    FormOf(index)->SetLive(true);
    stack_->setCurrentIndex(index + 1);
    back_->setEnabled(true);
    ShowTitle();
}

void RoomWindow::closeEvent(QCloseEvent* e)
{
    if (closing_)
        closing_();
    // Each form's open confirm and wrong-entry boxes are closed, so none stays open after the
    // window closes.
    for (const RoomUps& u : ups_) {
        if (auto* box = u.form->ConfirmBox())
            box->close();
        if (auto* box = u.form->WrongEntryBox())
            box->close();
    }
    e->accept();
}

}  // namespace kestrin
