/*
 * Builds the monitor's main window from the FormLayout table, whose positions are in twips. It
 * keeps every control by name and wires the buttons and option buttons to the OperatorPanel. It
 * shows MonitorCore's values through the CoreListener it hands out. A refresh pushes readouts,
 * bars, texts, indicators, captions, the diagram and the schedule; a received frame updates only
 * the indicators and captions. While live_ is false, display updates are skipped and the panel
 * still learns the UPS's off state. The shown_ cache remembers each control and the last readout
 * value sent, so unchanged values are not sent again.
 */
#include "window/form1.h"

#include "commands/clock_entry.h"
#include "protocol/commands.h"
#include "window/diagram_box.h"
#include "window/flat_button.h"
#include "window/form_layout.h"
#include "window/indicator_box.h"
#include "window/pane_tabs.h"
#include "window/proc_bar.h"
#include "window/twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>

namespace kestrin {

namespace {

// The fixed picture each indicator box holds, whatever its colour.
const std::map<QString, QString> kIndicatorIcons = {
    {QStringLiteral("Picture2"), QStringLiteral(":/kestrin/icons/comm.gif")},
    {QStringLiteral("Picture3"), QStringLiteral(":/kestrin/icons/input.gif")},
    {QStringLiteral("Picture5"), QStringLiteral(":/kestrin/icons/battery.gif")},
    {QStringLiteral("Picture7"), QStringLiteral(":/kestrin/icons/load.gif")},
    {QStringLiteral("Picture9"), QStringLiteral(":/kestrin/icons/mode.gif")},
    {QStringLiteral("Picture11"), QStringLiteral(":/kestrin/icons/temperature.gif")},
};

QColor StateColour(Indicator state)
{
    // Green gives pure green; every other Indicator value gives pure red.
    return state == Indicator::Green ? QColor(0, 255, 0) : QColor(255, 0, 0);
}

void SetTextColour(QWidget* w, QRgb rgb)
{
    QPalette pal = w->palette();
    const QColor c = QColor::fromRgb(rgb);
    // Setting all three roles colours the text of labels, line edits and buttons alike.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, c);
    w->setPalette(pal);
}

QString ToQString(std::string_view s)
{
    // Built from pointer and length, so the view need not end in a null.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

Form1::Form1(MonitorCore& core, OperatorPanel& panel, std::unique_ptr<ReadoutHost> readouts,
             const WindowOptions& options, QWidget* parent)
    : QMainWindow(parent), core_(core), panel_(panel), readouts_(std::move(readouts)),
      options_(options), timer3_(panel)
{
    setObjectName(QStringLiteral("Form1"));
    // A simulated source wins over a named one. The identity, when given, is appended after
    // either.
    QString title = options.simulated        ? QStringLiteral("Kestrin - 模拟UPS (simulated UPS)")
                    : options.source.isEmpty() ? QStringLiteral("Kestrin")
                                               : QStringLiteral("Kestrin - %1").arg(options.source);
    if (!options.identity.isEmpty())
        title += QStringLiteral(" - ") + options.identity;
    setWindowTitle(title);
    // Wire and the readout setup below look controls up by name, so Build must fill controls_
    // first.
    Build();
    move(TwipsToPixels(kFormLeft), TwipsToPixels(kFormTop));
    Wire();
    // diagram_ exists only after Build has created the picture box.
    diagram_->setFolder(options.picturesDir);

    std::map<QString, QWidget*> places;
    for (const char* name : {"CtlLCD1", "CtlLCD2", "CtlLCD3", "CtlLCD4"})
        places[QString::fromLatin1(name)] = Control(QString::fromLatin1(name));
    // An empty string from Create means every readout was made. A missing host counts as a problem
    // too.
    readoutProblem_ = readouts_ ? readouts_->Create(places)
                                : QStringLiteral("no control library was given");
    if (!readoutProblem_.isEmpty()) {
        const QString text = QStringLiteral("Readouts unavailable: %1").arg(readoutProblem_);
        for (auto& [name, place] : places) {
            place->setToolTip(text);
            // An empty place would read as a dead display; say in it what is missing.
            if (!readouts_ || !readouts_->Has(name)) {
                auto* missing = new QLabel(QStringLiteral("读数控件不可用\nno readout"), place);
                missing->setObjectName(name + QStringLiteral("Missing"));
                missing->setAlignment(Qt::AlignCenter);
                missing->setGeometry(place->rect());
                missing->setFrameStyle(QFrame::Box | QFrame::Plain);
                SetTextColour(missing, kRed);
                missing->setToolTip(text);
            }
        }
        ShowNotice(text);
    }
    // Also starts timer3_ following the schedule.
    ShowSchedule();
}

Form1::~Form1()
{
    // The listener this window handed out points at it; a port closing later must not.
    core_.setListener({});
}

QWidget* Form1::Control(const QString& name) const
{
    const auto it = controls_.find(name);
    // Returns nullptr for a name the layout did not create.
    return it == controls_.end() ? nullptr : it->second;
}

void Form1::Build()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    // The client's size is fixed in twips converted to pixels. With SetFixedSize below, the window
    // takes its size from the client and the status bar.
    client->setFixedSize(TwipsToPixels(kFormWidth), TwipsToPixels(kFormHeight));
    setCentralWidget(client);
    QFont formFont(QString::fromUtf8(kSong));
    formFont.setPointSizeF(kFormPoints);
    setFont(formFont);

    // A place with a parent looks it up through Control, so FormLayout must list each parent
    // before what it holds. The tab pane must come before anything placed on a tab.
    for (const Place& place : FormLayout())
        BuildOne(place);

    statusNotice_ = new QLabel(this);
    statusNotice_->setObjectName(QStringLiteral("StatusNotice"));
    statusSchedule_ = new QLabel(this);
    statusSchedule_->setObjectName(QStringLiteral("StatusSchedule"));
    statusBar()->addWidget(statusNotice_, 1);
    statusBar()->addPermanentWidget(statusSchedule_);
    if (!options_.source.isEmpty()) {
        statusSource_ = new QLabel(options_.source, this);
        statusSource_->setObjectName(QStringLiteral("StatusSource"));
        statusBar()->addPermanentWidget(statusSource_);
    }
    statusBar()->setSizeGripEnabled(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form1::BuildOne(const Place& place)
{
    const QString name = QString::fromUtf8(place.name);
    const QString caption = QString::fromUtf8(place.caption);
    QWidget* parent = place.parent ? Control(QString::fromUtf8(place.parent)) : centralWidget();
    QWidget* w = nullptr;

    switch (place.kind) {
    case Kind::TabPane: {
        pane_ = new PaneTabs(parent);
        for (const char* tab : kTabCaptions) {
            auto* page = new QWidget;
            // Pages are numbered from the count before each is added: SSTab1Page0, SSTab1Page1,
            // and so on.
            page->setObjectName(QStringLiteral("SSTab1Page%1").arg(pane_->count()));
            pane_->addTab(page, QString::fromUtf8(tab));
        }
        w = pane_;
        break;
    }
    case Kind::Label: w = new QLabel(caption, parent); break;
    case Kind::TextBox:
    case Kind::RatedBox:
    case Kind::EntryBox: {
        auto* box = new QLineEdit(parent);
        // TextBox is centred, read-only and enabled. RatedBox is the same but disabled. EntryBox
        // stays editable with default alignment.
        if (place.kind != Kind::EntryBox) {
            box->setAlignment(Qt::AlignCenter);
            box->setReadOnly(true);
            box->setEnabled(place.kind == Kind::TextBox);
        }
        w = box;
        break;
    }
    case Kind::LogBox: {
        auto* box = new QPlainTextEdit(parent);
        box->setReadOnly(true);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Once the cap is reached, appending drops the oldest lines.
        box->setMaximumBlockCount(options_.logLineCap);
        log_ = box;
        w = box;
        break;
    }
    case Kind::IndicatorBox: {
        auto* box = new IndicatorBox(parent);
        // std::map::at throws std::out_of_range for an indicator name the icon table lacks.
        box->setIcon(QPixmap(kIndicatorIcons.at(name)));
        w = box;
        break;
    }
    case Kind::CaptionBox: {
        auto* box = new QFrame(parent);
        box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = box;
        break;
    }
    case Kind::HeaderBox: {
        auto* box = new QLabel(caption, parent);
        box->setAlignment(Qt::AlignCenter);
        box->setAutoFillBackground(true);
        w = box;
        break;
    }
    case Kind::PictureBox: diagram_ = new DiagramBox(parent); w = diagram_; break;
    case Kind::Frame: w = new QGroupBox(caption, parent); break;
    case Kind::Option: w = new QRadioButton(caption, parent); break;
    case Kind::FlatButton: {
        auto* button = new FlatButton(parent);
        button->setText(caption);
        if (place.text != kNoColour)
            button->setTextColour(QColor::fromRgb(place.text));
        w = button;
        break;
    }
    case Kind::ProcBar: w = new ProcBar(parent); break;
    case Kind::Readout: w = new QWidget(parent); break;
    }

    w->setObjectName(name);
    // Each control has its own font, the form's unless the layout names one: a frame's or the
    // tab row's larger caption must not pass on to what they hold.
    QFont f = font();
    if (place.face)
        f.setFamily(QString::fromUtf8(place.face));
    if (place.points > 0)
        f.setPointSizeF(place.points);
    // For the tab pane only the tab row takes the font, so the pages keep the form's font.
    if (place.kind == Kind::TabPane)
        pane_->tabBar()->setFont(f);
    else
        w->setFont(f);
    if (place.text != kNoColour)
        SetTextColour(w, place.text);
    else if (place.parent && qobject_cast<QGroupBox*>(parent))
        SetTextColour(w, 0x000000); // a coloured frame caption must not colour what it holds
    if (place.fill != kNoColour) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(place.fill));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }

    QRect rect = TwipsRect(place.x, place.y, place.w, place.h);
    // A place with zero width and height takes its size hint, for a FlatButton the caption plus
    // padding.
    if (place.w == 0 && place.h == 0)
        rect.setSize(w->sizeHint());
    // Only places without a parent go onto a tab's page; a child is positioned inside its parent.
    if (place.tab != Tab::None && !place.parent)
        pane_->PlaceOnPage(static_cast<int>(place.tab), w, rect);
    else
        w->setGeometry(rect);
    // A later place with the same name replaces the earlier entry in the lookup.
    controls_[name] = w;
}

void Form1::Wire()
{
    auto button = [this](const char* name) {
        return static_cast<FlatButton*>(Control(QString::fromLatin1(name)));
    };
    // Ends the monitor at once: nothing is saved and pending requests are not sent.
    connect(button("FlatBttn1"), &QAbstractButton::clicked, this, &QWidget::close);
    connect(button("FlatBttn2"), &QAbstractButton::clicked, this, [this] { panel_.Silence(); });
    connect(button("FlatBttn3"), &QAbstractButton::clicked, this, [this] {
        AskFirst(QStringLiteral("开启UPS %1？\n(Switch UPS %1 on?)").arg(options_.upsName), [this] {
            panel_.PowerOn();
            ShowSchedule();
        });
    });
    connect(button("FlatBttn4"), &QAbstractButton::clicked, this, [this] {
        // The option is read when the button is clicked, so the question matches the current
        // choice.
        const bool now = panel_.Schedule().Option() == ShutdownOption::Now;
        AskFirst(now ? QStringLiteral("立即关闭UPS %1？\n(Shut UPS %1 down now?)").arg(options_.upsName)
                     : QStringLiteral("为UPS %1设定定时关机？\n(Schedule the shutdown of UPS %1?)").arg(options_.upsName),
                 [this] { OnConfirm(); });
    });

    const std::pair<const char*, ShutdownOption> options[] = {
        {"Option1", ShutdownOption::Now},
        {"Option2", ShutdownOption::AtTime},
        {"Option3", ShutdownOption::AfterDelay},
    };
    for (const auto& [name, option] : options) {
        auto* radio = static_cast<QRadioButton*>(Control(QString::fromLatin1(name)));
        connect(radio, &QRadioButton::toggled, this, [this, option = option](bool on) {
            // Switching options emits toggled(false) from the old button as well. Only the button
            // turning on acts, so each change selects once.
            if (!on)
                return;
            panel_.SelectOption(option);
            ShowSchedule();
        });
    }
    // Each tick of the schedule timer redraws the schedule text.
    timer3_.ticked = [this](bool) { ShowSchedule(); };
}

void Form1::OnConfirm()
{
    auto* entry = static_cast<QLineEdit*>(Control(QStringLiteral("Text24")));
    // The entry text is checked by the panel; only a rejection opens the warning.
    if (panel_.Confirm(entry->text()) == ShutdownSchedule::Confirmed::Rejected) {
        // Modal for the operator, without stopping the timers that keep the monitor going.
        if (wrongEntry_)
            wrongEntry_->close();
        wrongEntry_ = new QMessageBox(QMessageBox::Warning, kWrongEntryTitle, kWrongEntryMessage,
                                      QMessageBox::Ok, this);
        wrongEntry_->setObjectName(QStringLiteral("WrongEntryBox"));
        wrongEntry_->setAttribute(Qt::WA_DeleteOnClose);
        wrongEntry_->setWindowModality(Qt::ApplicationModal);
        wrongEntry_->show();
    }
    // Runs whether the entry was accepted or not, so the schedule text shows the panel's current
    // state.
    ShowSchedule();
}

void Form1::AskFirst(const QString& question, std::function<void()> action)
{
    // With no UPS name, commands run at once without a question.
    if (options_.upsName.isEmpty()) {
        action();
        return;
    }
    // Asked without stopping the timers that keep every UPS of the room watched.
    if (confirm_)
        confirm_->close();
    confirm_ = new QMessageBox(QMessageBox::Question, QStringLiteral("UPS %1").arg(options_.upsName), question,
                               QMessageBox::Yes | QMessageBox::No, this);
    confirm_->setObjectName(QStringLiteral("ConfirmCommandBox"));
    // No is the default, so pressing Enter does not run the command.
    confirm_->setDefaultButton(QMessageBox::No);
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    confirm_->setWindowModality(Qt::ApplicationModal);
    // The action is moved into the handler and runs only for Yes; closing the box any other way
    // drops it.
    connect(confirm_, &QMessageBox::finished, this, [action = std::move(action)](int result) {
        if (result == QMessageBox::Yes)
            action();
    });
    confirm_->show();
}

void Form1::ShowSchedule()
{
    // Follow runs even while the window is not live, so the timer keeps tracking the schedule.
    timer3_.Follow();
    if (!live_)
        return;
    const QString text = panel_.Schedule().Describe();
    // Setting the "text" property works whether ScheduleNotice is a label or a line edit.
    Control(QStringLiteral("ScheduleNotice"))->setProperty("text", text);
    // With upsName "A" and text "X", the status bar reads "UPS A: X".
    statusSchedule_->setText(options_.upsName.isEmpty() ? text : QStringLiteral("UPS %1: %2").arg(options_.upsName, text));
}

void Form1::SetLive(bool live)
{
    // Going live redraws everything at once, since refreshes were skipped while not live.
    if (live_ == live)
        return;
    live_ = live;
    if (live)
        ShowRefresh();
}

CoreListener Form1::Listener()
{
    CoreListener l;
    // Each handler captures this, which is why the destructor clears the core's listener.
    l.logLine = [this](const std::string& line) { AppendLogLine(QString::fromStdString(line)); };
    l.commandDropped = [this](uint8_t byte, const std::string& reason) {
        ShowNotice(QStringLiteral("%1 (0x%2) not sent: %3")
                       .arg(ToQString(CommandName(byte)))
                       .arg(byte, 2, 16, QLatin1Char('0'))
                       .arg(QString::fromStdString(reason)));
    };
    l.commandRefused = [this](uint8_t byte, const std::string& reason) {
        ShowNotice(QStringLiteral("%1 refused: %2")
                       .arg(ToQString(CommandName(byte)), QString::fromStdString(reason)));
    };
    l.linkNotice = [this](const std::string& message) {
        ShowNotice(QString::fromStdString(message));
    };
    l.refreshed = [this] { ShowRefresh(); };
    l.received = [this] { ShowStatus(); };
    return l;
}

void Form1::AppendLogLine(const QString& line)
{
    QString text = line;
    // Trailing CR and LF are stripped because appendPlainText starts its own line: "line\r\n"
    // becomes "line".
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    QScrollBar* bar = log_->verticalScrollBar();
    // Measured before appending, since the new line raises the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    log_->appendPlainText(text);
    // Follow new lines unless the operator scrolled back to read older ones.
    if (atEnd)
        bar->setValue(bar->maximum());
}

void Form1::ShowNotice(const QString& notice)
{
    notice_ = notice;
    statusNotice_->setText(notice);
    setStatusTip(notice);
    // The communication indicator carries the latest notice as its tooltip.
    Control(QStringLiteral("Picture2"))->setToolTip(notice);
}

Form1::Shown& Form1::ShownControl(std::string_view name)
{
    auto it = shown_.find(name);
    // The first lookup of a name resolves its widget and caches it, even when no control has that
    // name.
    if (it == shown_.end()) {
        Shown shown;
        shown.name = ToQString(name);
        shown.widget = Control(shown.name);
        it = shown_.emplace(std::string(name), std::move(shown)).first;
    }
    return it->second;
}

void Form1::ShowRefresh()
{
    if (!live_) {
        // While not live the displays stay untouched, but the panel still learns whether the UPS
        // is off.
        panel_.NoteStatus(quorvel::FromBool16(core_.Status().UpsOff));
        timer3_.Follow();
        return;
    }
    const DisplayValues& d = core_.Displays();
    for (const auto& [name, value] : d.readouts) {
        QString error;
        Shown& shown = ShownControl(name);
        // A reading the source lacks leaves its readout dark rather than showing a number.
        const bool absent = d.Absent(name);
        QWidget* place = shown.widget;
        // Acts only when absence changes. Clearing the cached value makes a returning reading be
        // sent again.
        if (place && place->property("dark").toBool() != absent) {
            place->setProperty("dark", absent);
            for (QWidget* readout : place->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                readout->setVisible(!absent);
            shown.readout.reset();
        }
        // The readout keeps the value it was given: handing it the same one again only redraws
        // its digits.
        if (absent || shown.readout == value || !readouts_ || !readouts_->Has(shown.name))
            continue;
        if (readouts_->SetValue(shown.name, value, &error))
            shown.readout = value;
        else
            ShowNotice(QStringLiteral("%1: %2").arg(shown.name, error));
    }
    for (const auto& [name, level] : d.bars)
        if (auto* bar = dynamic_cast<ProcBar*>(ShownControl(name).widget))
            bar->setLevel(level);
    for (const auto& [name, text] : d.texts) {
        auto* box = qobject_cast<QLineEdit*>(ShownControl(name).widget);
        // A line edit given its own text again lays it out and tells accessibility anew.
        if (const QString value = QString::fromStdString(text); box && box->text() != value)
            box->setText(value);
    }

    ShowStatus();
    const ViewState& view = core_.View();
    // ShowPicture returns true for an empty name or an unchanged one, so those raise no notice.
    if (!diagram_->ShowPicture(QString::fromStdString(view.Picture14)))
        ShowNotice(QStringLiteral("Diagram picture not shown: %1").arg(diagram_->lastFailure()));

    panel_.NoteStatus(quorvel::FromBool16(core_.Status().UpsOff));
    ShowSchedule();
}

void Form1::ShowStatus()
{
    if (!live_)
        return;
    const ViewState& view = core_.View();
    // Also reached from the received handler, so indicators and captions follow each frame between
    // refreshes.
    for (const auto& [name, state] : Indicators(view))
        if (auto* box = dynamic_cast<IndicatorBox*>(ShownControl(name).widget))
            box->setBackground(StateColour(state));
    for (const auto& [name, caption] : Captions(view))
        if (auto* label = qobject_cast<QLabel*>(ShownControl(name).widget))
            label->setText(ToQString(caption));
}

void Form1::closeEvent(QCloseEvent* e)
{
    // The closing callback runs before any open message box is closed, and the close is always
    // accepted.
    if (closing_)
        closing_();
    if (wrongEntry_)
        wrongEntry_->close();
    if (confirm_)
        confirm_->close();
    e->accept();
}

} // namespace kestrin
