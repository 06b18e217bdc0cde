#include "quorvel_designer_plugin.h"

#include <quorvel/widgets/quorvel_widget.h>

#include <QIcon>
#include <QPixmap>

namespace quorvel::designer {

QuorvelWidgetPlugin::QuorvelWidgetPlugin(const WidgetEntry &entry, QObject *parent) : QObject(parent), entry_(entry) {}

QString QuorvelWidgetPlugin::name() const { return QString::fromLatin1(entry_.qtClass); }
QString QuorvelWidgetPlugin::group() const { return QStringLiteral("Quorvel"); }
QString QuorvelWidgetPlugin::toolTip() const { return QString::fromUtf8(entry_.toolTip); }
QString QuorvelWidgetPlugin::whatsThis() const { return QString::fromUtf8(entry_.whatsThis); }
QString QuorvelWidgetPlugin::includeFile() const { return QString::fromLatin1(entry_.includeFile); }
bool QuorvelWidgetPlugin::isContainer() const { return entry_.container; }

QIcon QuorvelWidgetPlugin::icon() const {
    return QIcon(QPixmap::fromImage(QuorvelWidget::toolboxPicture(QString::fromLatin1(entry_.controlClass))));
}

void QuorvelWidgetPlugin::initialize(QDesignerFormEditorInterface *core) {
    initialized_ = true;
    inDesigner_ = core != nullptr;
}

QWidget *QuorvelWidgetPlugin::createWidget(QWidget *parent) {
    QuorvelWidget *w = entry_.make(parent);
    // A form being designed is the controls' design view: the serial link shows its picture,
    // and read-only properties refuse with the design-time error. A form that a running program
    // loads through this plugin runs, so its serial link stays hidden.
    if (inDesigner_) w->setUserMode(false);
    return w;
}

QString QuorvelWidgetPlugin::domXml() const {
    QString object = QString::fromLatin1(entry_.qtClass).mid(int(qstrlen("Quorvel")));
    object[0] = object[0].toLower();
    return QStringLiteral("<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>")
        .arg(QString::fromLatin1(entry_.qtClass), object);
}

QuorvelDesignerCollection::QuorvelDesignerCollection(QObject *parent) : QObject(parent) {
    for (const WidgetEntry &e : WidgetEntries()) widgets_ << new QuorvelWidgetPlugin(e, this);
}

}  // namespace quorvel::designer
