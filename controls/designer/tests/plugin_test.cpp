// The Designer plugin as Designer meets it: loaded by path, its collection, and a form with the
// widgets saved to .ui and read back through the plugin.
#include <quorvel/widgets.h>

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QFormBuilder>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Loads the plugin from the path the build defines and returns its collection, or null when it did
// not load or is not a collection.
QDesignerCustomWidgetCollectionInterface *Collection() {
    // The loader is static, so the plugin is loaded once and the same instance serves every test
    // in the process; the design-view test below depends on that.
    static QPluginLoader loader(QStringLiteral(QUORVEL_DESIGNER_PLUGIN));
    QObject *instance = loader.instance();
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; callers assert on the null result instead.
    EXPECT_NE(instance, nullptr) << loader.errorString().toStdString();
    return qobject_cast<QDesignerCustomWidgetCollectionInterface *>(instance);
}

// The class's own designable properties, beyond those of QWidget and QuorvelWidget.
QStringList OwnDesignableProperties(const QWidget &w) {
    QStringList names;
    const QMetaObject *mo = w.metaObject();
    // A subclass's meta-object lists inherited properties first, so starting at QuorvelWidget's
    // property count skips everything from QObject, QWidget and QuorvelWidget.
    for (int i = QuorvelWidget::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        if (mo->property(i).isDesignable()) names << QString::fromLatin1(mo->property(i).name());
    return names;
}

TEST(QuorvelDesignerPlugin, PutsTheNineWidgetsInTheQuorvelGroup) {
    auto *collection = Collection();
    ASSERT_NE(collection, nullptr);
    // Each Qt class maps to its control class and the exact list of its own designable properties
    // in declaration order, because the final check compares ordered lists.
    const std::map<QString, std::pair<QString, QStringList>> expected = {
        {"QuorvelLcd", {"CtlLCD", {"value"}}},
        {"QuorvelLcd2", {"CtlLCD2_", {"value"}}},
        {"QuorvelPercent", {"CtlPercent", {"value", "mode"}}},
        {"QuorvelTherm", {"CtlTherm", {"caption", "value", "max", "min"}}},
        {"QuorvelNetClient", {"CtlNetClient", {"caption", "value", "max", "min"}}},
        {"QuorvelAngular",
         {"CtlAngular2_", {"value", "max", "min", "alarmLow", "alarmHigh", "caption", "caption2", "angPic", "ang1", "ang2"}}},
        {"QuorvelPlot", {"CtlPlot2_", {}}},
        {"QuorvelComm", {"CtlComm", {}}},
        {"QuorvelNet", {"CtlNet", {"remoteHost", "localPort", "remoteHostIP", "state"}}},
    };
    const auto widgets = collection->customWidgets();
    // The count must match the table before each plugin is looked up by its name.
    ASSERT_EQ(size_t(widgets.size()), expected.size());
    QWidget form;
    for (QDesignerCustomWidgetInterface *plugin : widgets) {
        SCOPED_TRACE(plugin->name().toStdString());
        const auto it = expected.find(plugin->name());
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(plugin->group(), "Quorvel");
        EXPECT_FALSE(plugin->toolTip().isEmpty());
        EXPECT_FALSE(plugin->whatsThis().isEmpty());
        // The tool tip must name the control by its prog ID: the type library prefix, a full stop
        // and the control class.
        EXPECT_TRUE(plugin->toolTip().contains(QStringLiteral("Lumiq.") + it->second.first));
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QUORVEL_WIDGETS_INCLUDE_DIR "/") + plugin->includeFile()));
        // Only the needle gauge is a container.
        EXPECT_EQ(plugin->isContainer(), plugin->name() == "QuorvelAngular");

        const QIcon icon = plugin->icon();
        ASSERT_FALSE(icon.isNull());
        // The icon is compared at 16 by 15 pixels with the library's toolbox picture; both are
        // converted to RGB32 so a difference in pixel format alone does not fail the comparison.
        EXPECT_EQ(icon.pixmap(QSize(16, 15)).toImage().convertToFormat(QImage::Format_RGB32),
                  QuorvelWidget::toolboxPicture(it->second.first).convertToFormat(QImage::Format_RGB32));

        QXmlStreamReader xml(plugin->domXml());
        bool named = false;
        // Only the first widget element counts, and its class attribute must equal the plugin's
        // name.
        while (xml.readNextStartElement())
            if (xml.name() == QLatin1String("widget")) {
                named = xml.attributes().value(QLatin1String("class")) == plugin->name();
                break;
            }
        EXPECT_TRUE(named) << plugin->domXml().toStdString();

        // The form parent owns every created widget, so all of them are deleted with it when the
        // test ends.
        QWidget *created = plugin->createWidget(&form);
        auto *w = qobject_cast<QuorvelWidget *>(created);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->metaObject()->className(), plugin->name());
        EXPECT_EQ(w->controlClassName(), it->second.first);
        EXPECT_TRUE(w->hasControl());
        EXPECT_EQ(OwnDesignableProperties(*w), it->second.second);
    }
}

// The plugin serves Designer and also QUiLoader and QFormBuilder, which build forms in running
// programs. Only Designer, which hands the plugin its form editor, gets the design view.
// The plugin is one instance per process, so the running form is built before it meets Designer.
TEST(QuorvelDesignerPlugin, DesignerShowsTheDesignViewARunningFormRuns) {
    auto *collection = Collection();
    ASSERT_NE(collection, nullptr);
    // A form holding the serial link and one readout, loaded the way a running program would load
    // it.
    QByteArray ui(R"(<ui version="4.0"><widget class="QWidget" name="Form">
        <widget class="QuorvelComm" name="link"/><widget class="QuorvelLcd" name="lcd"/></widget></ui>)");
    QBuffer in(&ui);
    in.open(QIODevice::ReadOnly);
    QFormBuilder builder;
    // The builder looks for plugins in the plugin file's own directory, so it uses the plugin
    // already loaded by Collection, which has not yet been initialized with a form editor.
    builder.setPluginPath({QFileInfo(QStringLiteral(QUORVEL_DESIGNER_PLUGIN)).absolutePath()});
    std::unique_ptr<QWidget> running(builder.load(&in));
    ASSERT_TRUE(running) << builder.errorString().toStdString();
    // Shown so that isVisible reflects the link's own hidden state; a child of a hidden window is
    // never visible.
    running->show();
    auto *link = running->findChild<QuorvelComm *>(QStringLiteral("link"));
    auto *lcd = running->findChild<QuorvelLcd *>(QStringLiteral("lcd"));
    ASSERT_TRUE(link && lcd);
    EXPECT_TRUE(link->userMode());
    EXPECT_TRUE(lcd->userMode());
    EXPECT_FALSE(link->isVisible()) << "the serial link is invisible in a running form";
    link->setTheData(1);
    EXPECT_EQ(link->lastErrorNumber(), 382) << "the run-time refusal, not the design-time one";

    // A default-constructed form editor is enough, since the plugin only checks that initialize
    // receives a non-null pointer; from here on every widget these plugins create is in design
    // view, which is why the running form was built first.
    QDesignerFormEditorInterface designer;
    QWidget form;
    for (QDesignerCustomWidgetInterface *plugin : collection->customWidgets()) {
        SCOPED_TRACE(plugin->name().toStdString());
        plugin->initialize(&designer);
        EXPECT_TRUE(plugin->isInitialized());
        auto *w = qobject_cast<QuorvelWidget *>(plugin->createWidget(&form));
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->userMode()) << "Designer shows the controls' design view";
    }
    form.show();
    auto *designed = form.findChild<QuorvelComm *>();
    ASSERT_NE(designed, nullptr);
    // In design view the serial link is shown, unlike in the running form above.
    EXPECT_TRUE(designed->isVisible());
}

TEST(QuorvelDesignerPlugin, PropertiesSaveIntoTheUiFileAndLoadBack) {
    auto *collection = Collection();
    ASSERT_NE(collection, nullptr);
    QWidget form;
    form.setObjectName(QStringLiteral("Dashboard"));
    QuorvelAngular *gauge = nullptr;
    QuorvelComm *link = nullptr;
    // Widgets are created through the plugins as Designer would create them, so their parent is
    // the form that gets saved.
    for (QDesignerCustomWidgetInterface *plugin : collection->customWidgets()) {
        // The static casts rely on each factory making the class its name says, which the first
        // test checks.
        if (plugin->name() == "QuorvelAngular") gauge = static_cast<QuorvelAngular *>(plugin->createWidget(&form));
        if (plugin->name() == "QuorvelComm") link = static_cast<QuorvelComm *>(plugin->createWidget(&form));
    }
    ASSERT_TRUE(gauge && link);
    gauge->setObjectName(QStringLiteral("inputA"));
    link->setObjectName(QStringLiteral("link"));
    gauge->setMax(280);
    // A non-Latin caption checks that the .ui text survives the UTF-8 round trip.
    gauge->setCaption(QStringLiteral("输入 A"));
    gauge->setAngPic(30008);
    // No setter may have recorded an error, so a refused value cannot look like a save or load
    // failure.
    ASSERT_EQ(gauge->lastErrorNumber(), 0);

    QFormBuilder builder;
    builder.setPluginPath({QFileInfo(QStringLiteral(QUORVEL_DESIGNER_PLUGIN)).absolutePath()});
    QBuffer ui;
    ui.open(QIODevice::WriteOnly);
    builder.save(&ui, &form);
    const QString xml = QString::fromUtf8(ui.data());
    EXPECT_TRUE(xml.contains(QStringLiteral("<widget class=\"QuorvelAngular\" name=\"inputA\">"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"caption\">"))) << xml.toStdString();

    QBuffer in;
    // A fresh buffer over the saved bytes, since the first one was opened write-only.
    in.setData(ui.data());
    in.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> loaded(builder.load(&in));
    ASSERT_TRUE(loaded) << builder.errorString().toStdString();
    auto *again = loaded->findChild<QuorvelAngular *>(QStringLiteral("inputA"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->max(), 280);
    EXPECT_EQ(again->caption(), QStringLiteral("输入 A"));
    EXPECT_EQ(again->angPic(), 30008);
    // The link has no designable properties of its own, so only its presence after loading is
    // checked.
    ASSERT_NE(loaded->findChild<QuorvelComm *>(QStringLiteral("link")), nullptr);
}

}  // namespace
