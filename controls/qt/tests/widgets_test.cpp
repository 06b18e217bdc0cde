// The Qt face over the real libquorvel: every class, its Qt properties against the control's own
// members, the events as signals, and the control's stored form read back by another host.
#include <quorvel/widgets.h>

#include <loopback.h>
#include <sim_fixture.h>

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Maker = std::function<QuorvelWidget *()>;

// Gives a table row a factory, so each case builds a fresh widget of type W. The caller owns the
// returned pointer.
template <typename W>
Maker Make() {
    return [] { return new W; };
}

// Returns the first direct QWidget child, which the tests treat as the control's surface, or
// nullptr if there is none.
QWidget *Surface(QuorvelWidget &w) {
    const auto children = w.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.front();
}

// For each class, checks the control class name, the programmatic name "Lumiq." plus that class
// name, a sizeHint equal to the fixed size, and a Fixed horizontal policy.
TEST(QuorvelWidgets, EveryClassHostsItsControlAtItsFixedSize) {
    const struct {
        const char *className;
        Maker make;
        QSize fixed;
    } cases[] = {
        {"CtlLCD", Make<QuorvelLcd>(), {100, 37}},          {"CtlLCD2_", Make<QuorvelLcd2>(), {100, 37}},
        {"CtlPercent", Make<QuorvelPercent>(), {100, 37}},  {"CtlTherm", Make<QuorvelTherm>(), {38, 210}},
        {"CtlNetClient", Make<QuorvelNetClient>(), {38, 210}}, {"CtlAngular2_", Make<QuorvelAngular>(), {133, 80}},
        {"CtlPlot2_", Make<QuorvelPlot>(), {343, 200}},     {"CtlComm", Make<QuorvelComm>(), {42, 42}},
        {"CtlNet", Make<QuorvelNet>(), {35, 35}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        std::unique_ptr<QuorvelWidget> w(c.make());
        // If hasControl is false, the control was not created; the library's last error
        // description is printed with the failure.
        ASSERT_TRUE(w->hasControl()) << w->lastErrorDescription().toStdString();
        EXPECT_EQ(w->controlClassName(), c.className);
        EXPECT_EQ(w->programmaticName(), QStringLiteral("Lumiq.") + c.className);
        EXPECT_EQ(w->sizeHint(), c.fixed);
        EXPECT_EQ(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // A host that stretches the widget finds the control back at its own size.
        w->resize(400, 300);
        w->show();
        QWidget *surface = Surface(*w);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->size(), c.fixed);
        EXPECT_EQ(surface->pos(), QPoint(0, 0));
        EXPECT_FALSE(QuorvelWidget::toolboxPicture(c.className).isNull());
    }
}

// Each Qt property against the control's member of the original name, read through the control's
// own name lookup rather than the id the widget binds to, so a wrong id shows.
TEST(QuorvelWidgets, QtPropertiesReachTheControlsMembers) {
    // The announced name can differ in case from the member name. For example, "max" writes member
    // "Max" but is announced as "MAX".
    const struct {
        Maker make;
        const char *qtName;
        const char *member;
        QVariant value;
        const char *announcedAs;  // nullptr: the control announces no change for it
    } cases[] = {
        {Make<QuorvelLcd>(), "value", "Value", 123.5, "Value"},
        {Make<QuorvelLcd2>(), "value", "Value", 12.25, "Value"},
        {Make<QuorvelPercent>(), "value", "Value", 42.5, "Value"},
        {Make<QuorvelPercent>(), "mode", "Mode", true, "Mode"},
        {Make<QuorvelTherm>(), "caption", "Caption", QStringLiteral("Oil"), "Caption"},
        {Make<QuorvelTherm>(), "value", "Value", 55.5, "Value"},
        {Make<QuorvelTherm>(), "max", "Max", 120.0, "MAX"},
        {Make<QuorvelTherm>(), "min", "MIN", -10.0, "MIN"},
        {Make<QuorvelNetClient>(), "max", "Max", 80.0, "MAX"},
        {Make<QuorvelAngular>(), "value", "Value", 230.0, "Value"},
        {Make<QuorvelAngular>(), "max", "Max", 280.0, "MAX"},
        {Make<QuorvelAngular>(), "min", "MIN", 100.0, "MIN"},
        {Make<QuorvelAngular>(), "alarmLow", "AlarmLow", 180.0, nullptr},
        {Make<QuorvelAngular>(), "alarmHigh", "AlarmHigh", 255.0, nullptr},
        {Make<QuorvelAngular>(), "caption", "Caption", QStringLiteral("Vi A"), nullptr},
        {Make<QuorvelAngular>(), "caption2", "Caption2", QStringLiteral("V"), nullptr},
        {Make<QuorvelAngular>(), "angPic", "AngPic", 30008, nullptr},
        {Make<QuorvelAngular>(), "ang1", "Ang1", 10.5, nullptr},
        {Make<QuorvelAngular>(), "ang2", "Ang2", 20.25, nullptr},
        {Make<QuorvelNet>(), "remoteHost", "RemoteHost", QStringLiteral("127.0.0.1"), "RemoteHost"},
        {Make<QuorvelNet>(), "localPort", "LocalPort", 5025, "LocalPort"},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QuorvelWidget> w(c.make());
        SCOPED_TRACE(w->controlClassName().toStdString() + "." + c.qtName);
        const QMetaProperty p = w->metaObject()->property(w->metaObject()->indexOfProperty(c.qtName));
        // indexOfProperty returns -1 for an unknown name, which yields an invalid QMetaProperty.
        // This assertion therefore also catches a misspelt Qt name.
        ASSERT_TRUE(p.isValid() && p.isWritable() && p.isDesignable());
        // Two spies: one on the generic controlPropertyChanged, and one on the property's own
        // NOTIFY signal when it has one.
        QSignalSpy announced(w.get(), &QuorvelWidget::controlPropertyChanged);
        std::unique_ptr<QSignalSpy> notify;
        if (p.hasNotifySignal()) notify = std::make_unique<QSignalSpy>(w.get(), p.notifySignal());

        ASSERT_TRUE(w->setProperty(c.qtName, c.value));
        EXPECT_EQ(w->lastErrorNumber(), 0) << w->lastErrorDescription().toStdString();
        // Values are compared through toString, so the Qt kind and the member's kind need not
        // match as long as their text agrees.
        EXPECT_EQ(w->controlProperty(c.member).toString(), c.value.toString());
        EXPECT_EQ(w->property(c.qtName).toString(), c.value.toString());
        if (c.announcedAs) {
            // A write must be announced exactly once, under the control's own spelling.
            ASSERT_EQ(announced.count(), 1);
            EXPECT_EQ(announced.at(0).at(0).toString(), c.announcedAs);
            ASSERT_TRUE(notify);
            ASSERT_EQ(notify->count(), 1);
            // The NOTIFY signal may carry no argument; the value is checked only when it carries
            // one.
            if (!notify->at(0).isEmpty()) {
                EXPECT_EQ(notify->at(0).at(0).toString(), c.value.toString());
            }
        } else {
            // A property the control never announces must also have no NOTIFY signal.
            EXPECT_EQ(announced.count(), 0);
            EXPECT_FALSE(p.hasNotifySignal());
        }
        // The original name is reachable for writing too, in any case.
        ASSERT_TRUE(w->setControlProperty(QString::fromLatin1(c.member).toLower(), c.value));
    }
}

TEST(QuorvelWidgets, FailedCallsReportTheLibrarysErrorAndKeepTheValue) {
    {
        SCOPED_TRACE("TheData is refused running (382) and in a design view (387)");
        QuorvelComm comm;
        QSignalSpy failed(&comm, &QuorvelWidget::callFailed);
        // With the defaults here, the write is refused with 382. After setUserMode(false), it is
        // refused with 387. In both cases the value stays 0.
        comm.setTheData(5);
        EXPECT_EQ(comm.lastErrorNumber(), 382);
        comm.setUserMode(false);
        comm.setTheData(5);
        EXPECT_EQ(comm.lastErrorNumber(), 387);
        EXPECT_EQ(comm.theData().toInt(), 0);
        // callFailed fires once per failed call and carries the member name and the error number.
        EXPECT_EQ(comm.lastErrorNumber(), 0) << "a good call clears the last error";
        ASSERT_EQ(failed.count(), 2);
        EXPECT_EQ(failed.at(0).at(0).toString(), "TheData");
        EXPECT_EQ(failed.at(0).at(1).toInt(), 382);
    }
    {
        SCOPED_TRACE("a value beyond a 32-bit float overflows");
        QuorvelAngular gauge;
        gauge.setValue(200);
        // 1e300 is far above the largest float, about 3.4e38. The write fails with 6 and the
        // previous 200 stays.
        gauge.setValue(1e300);
        EXPECT_EQ(gauge.lastErrorNumber(), 6);
        EXPECT_EQ(gauge.value(), 200);
        // A 16-bit property behind an int: refused, never wrapped.
        gauge.setAngPic(30008);
        // 70000 is above the 16-bit maximum of 32767, so it is refused with 6 and 30008 stays.
        gauge.setAngPic(70000);
        EXPECT_EQ(gauge.lastErrorNumber(), 6);
        EXPECT_EQ(gauge.angPic(), 30008);
    }
    {
        SCOPED_TRACE("a sample beyond 16 bits overflows the plot");
        QuorvelPlot plot;
        // The failed sample sets error 6. The next call with values that fit clears the error back
        // to 0.
        plot.plot(1e6, 0);
        EXPECT_EQ(plot.lastErrorNumber(), 6);
        plot.plot(200, 210);
        EXPECT_EQ(plot.lastErrorNumber(), 0);
    }
    {
        SCOPED_TRACE("an unknown member name");
        QuorvelLcd lcd;
        // An unknown name makes setControlProperty return false and sets error 438.
        EXPECT_FALSE(lcd.setControlProperty(QStringLiteral("NoSuchMember"), 1));
        EXPECT_EQ(lcd.lastErrorNumber(), 438);
    }
}

// In a running form the serial link is hidden while its LCD sibling shows. A design view shows
// both the link and its surface.
TEST(QuorvelWidgets, TheSerialLinkTakesNoRoomInARunningForm) {
    QWidget form;
    auto *link = new QuorvelComm(&form);
    auto *lcd = new QuorvelLcd(&form);
    form.show();
    EXPECT_FALSE(link->isVisible());
    EXPECT_TRUE(lcd->isVisible());
    link->setUserMode(false);
    EXPECT_TRUE(link->isVisible()) << "a design view shows it";
    ASSERT_NE(Surface(*link), nullptr);
    EXPECT_TRUE(Surface(*link)->isVisible());
}

TEST(QuorvelWidgets, SerialLinkEventsArriveAsSignals) {
    using namespace quorvel::comm::testing;
    QString why;
    // On failure, why receives the reason, which the assertion prints.
    auto sim = StartSimulator("", false, why);
    ASSERT_TRUE(sim) << why.toStdString();

    QuorvelComm comm;
    QSignalSpy ready(&comm, &QuorvelComm::dataReady);
    QSignalSpy events(&comm, &QuorvelWidget::controlEvent);
    comm.startCommPath(sim->DevicePath());
    ASSERT_EQ(comm.lastErrorNumber(), 0) << comm.lastErrorDescription().toStdString();
    // Waits up to 5000 ms for the first dataReady from the simulator.
    ASSERT_TRUE(WaitUntil([&] { return ready.count() > 0; }, 5000));
    // The typed sample's fields must equal the same fields read by name from the "Data" member's
    // map.
    const QuorvelSample17 sample = comm.data();
    const QVariantMap record = comm.controlProperty(QStringLiteral("Data")).toMap();
    EXPECT_GT(sample.Vi0, 0);
    EXPECT_EQ(sample.Vi0, record.value("Vi0").toInt());
    EXPECT_EQ(sample.Fo2, record.value("Fo2").toInt());
    EXPECT_EQ(sample.BV, record.value("BV").toInt());
    // The first generic controlEvent names the event "DataReady".
    EXPECT_EQ(events.at(0).at(0).toString(), "DataReady");
    // The link is closed before it is reused on the bad path below.
    comm.closeComm();

    QStringList texts;
    // The error signal passes its text by non-const reference. texts is checked right after
    // startCommPath returns, with no wait, so the event must fire during that call.
    QObject::connect(&comm, &QuorvelComm::error, [&](QString &text) { texts << text; });
    comm.startCommPath(QStringLiteral("/dev/no-such-serial-port"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.front(), QStringLiteral("串口启动错误!"));
}

TEST(QuorvelWidgets, TcpLinkEventsArriveAsSignals) {
    using namespace quorvel::nettest;
    {
        SCOPED_TRACE("listen, a connection request, accept, data arrival");
        QuorvelNet net;
        const quint16 port = FreePort();
        // The port must be set before listen is called.
        net.setLocalPort(port);
        QSignalSpy requests(&net, &QuorvelNet::connectionRequest);
        QSignalSpy arrivals(&net, &QuorvelNet::dataArrival);
        net.listen();
        ASSERT_EQ(net.lastErrorNumber(), 0) << net.lastErrorDescription().toStdString();
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(WaitFor([&] { return requests.count() > 0; }));
        // The first argument of connectionRequest is the request id that accept takes.
        net.accept(requests.at(0).at(0).toInt());
        ASSERT_EQ(net.lastErrorNumber(), 0) << net.lastErrorDescription().toStdString();
        ASSERT_TRUE(WaitFor([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
        peer.write("UPS!");
        ASSERT_TRUE(WaitFor([&] { return arrivals.count() > 0; }));
        // dataArrival reports the byte count, 4 for "UPS!", and getData returns those same bytes.
        EXPECT_EQ(arrivals.at(0).at(0).toInt(), 4);
        EXPECT_EQ(net.getData(), QByteArray("UPS!"));
    }
    {
        SCOPED_TRACE("a refused connection is the Error event, its answer handed back");
        QuorvelNet net;
        // Nothing listens on a freshly taken free port, so the connect is refused with 10061.
        net.setRemoteHost(QStringLiteral("127.0.0.1"));
        QList<QuorvelNetError> seen;
        // The handler edits the event through its reference. Those edits must reach the control's
        // arguments.
        QObject::connect(&net, &QuorvelNet::error, [&](QuorvelNetError &e) {
            seen << e;
            e.description = QStringLiteral("seen by the host");
            e.cancelDisplay = true;
        });
        QSignalSpy events(&net, &QuorvelWidget::controlEvent);
        net.connectToPort(FreePort());
        ASSERT_TRUE(WaitFor([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen.front().number, 10061);
        EXPECT_EQ(seen.front().source, "SckTCP");
        // seen holds a copy taken before the edit, so it shows the raised cancelDisplay of false.
        EXPECT_FALSE(seen.front().cancelDisplay);
        // The second argument of controlEvent is the argument list after the handler ran. It has 7
        // entries: index 1 is the description and index 6 is cancelDisplay, both carrying the
        // handler's answers.
        const QVariantList args = events.at(0).at(1).toList();
        ASSERT_EQ(args.size(), 7);
        EXPECT_EQ(args[1].toString(), "seen by the host");
        EXPECT_TRUE(args[6].toBool());
    }
}

// Starts the program with "-", writes the script to its stdin and closes stdin so the program sees
// end of input. It waits up to 30000 ms and returns whatever stdout holds by then.
QString RunContainer(const QString &program, const QString &input) {
    QProcess p;
    p.start(program, {QStringLiteral("-")});
    p.write(input.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns an empty array when the file cannot be opened.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stored form is the library's: another host of the library reads what the widget saved and
// writes it again byte for byte, and the widget reads it back into the same Qt properties.
TEST(QuorvelWidgets, SavedPropertiesLoadBackInTheContainerUnchanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        Maker make;
        QVariantMap values;
        // storedLine is a line the widget's saved file must contain, checked at 516.
        const char *storedLine;
    } cases[] = {
        {Make<QuorvelAngular>(),
         {{"value", 231.5}, {"max", 280.0}, {"min", 100.0}, {"alarmLow", 180.0}, {"alarmHigh", 255.0},
          {"caption", QStringLiteral("输入 A")}, {"caption2", QStringLiteral("V")}, {"angPic", 30008}, {"ang1", 10.5},
          {"ang2", 20.25}},
         "\"MAX\" = R4 280"},
        {Make<QuorvelLcd2>(), {{"value", 12.25}}, "\"Value\" = R4 122.5"},
        {Make<QuorvelTherm>(), {{"caption", QStringLiteral("温度")}, {"value", 36.5}, {"max", 50.0}, {"min", 30.0}},
         "\"Caption\" = Str \"温度\""},
        {Make<QuorvelNet>(), {{"remoteHost", QStringLiteral("localhost")}, {"localPort", 3493}}, "\"LocalPort\" = I4 3493"},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::unique_ptr<QuorvelWidget> w(c.make());
        SCOPED_TRACE(w->controlClassName().toStdString());
        // Properties are set in QVariantMap key order, which is sorted by name.
        for (auto it = c.values.begin(); it != c.values.end(); ++it) w->setProperty(it.key().toLatin1(), it.value());
        const QString saved = dir.filePath(QStringLiteral("widget%1.properties").arg(n));
        // n advances once per case, so each case gets its own pair of files, such as widget0 and
        // container0.
        const QString again = dir.filePath(QStringLiteral("container%1.properties").arg(n++));
        ASSERT_TRUE(w->saveProperties(saved)) << w->lastErrorDescription().toStdString();
        EXPECT_TRUE(ReadAll(saved).contains(c.storedLine)) << ReadAll(saved).toStdString();

        // The script loads the library, creates the control by programmatic name from the widget's
        // file, saves it to a second file and quits. The two paths come from build-time macros.
        const QString out = RunContainer(QStringLiteral(QUORVEL_CONTAINER_PATH),
                                QStringLiteral("load %1\ncreate %2 from \"%3\"\nsave \"%4\"\nquit\n")
                                    .arg(QStringLiteral(QUORVEL_LIBRARY_PATH), w->programmaticName(), saved, again));
        EXPECT_FALSE(out.contains(QStringLiteral("error"))) << out.toStdString();
        // The second host must write the same bytes that the widget saved.
        EXPECT_EQ(ReadAll(again), ReadAll(saved));

        // A fresh widget loads the second host's file, and every value set above must read back
        // with the same text.
        std::unique_ptr<QuorvelWidget> restored(c.make());
        ASSERT_TRUE(restored->loadProperties(again)) << restored->lastErrorDescription().toStdString();
        for (auto it = c.values.begin(); it != c.values.end(); ++it)
            EXPECT_EQ(restored->property(it.key().toLatin1()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

TEST(QuorvelWidgets, ABadPropertyFileLeavesTheControlAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.properties"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file has a header and one value line but no End line.
    f.write("QuorvelProperties 1\n\"Value\" = R4 99\n");  // no End line: a cut file
    f.close();
    QuorvelLcd lcd;
    lcd.setValue(12.5);
    // The failed load must report the path in its error description and keep 12.5. A missing file
    // must fail in the same way and also keep 12.5.
    EXPECT_FALSE(lcd.loadProperties(path));
    EXPECT_NE(lcd.lastErrorNumber(), 0);
    EXPECT_TRUE(lcd.lastErrorDescription().contains(path));
    EXPECT_EQ(lcd.value(), 12.5);
    EXPECT_FALSE(lcd.loadProperties(dir.filePath(QStringLiteral("missing.properties"))));
    EXPECT_EQ(lcd.value(), 12.5);
}

}  // namespace
