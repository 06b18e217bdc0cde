#pragma once

#include "widget_entries.h"

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QObject>

namespace quorvel::designer {

class QuorvelWidgetPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    QuorvelWidgetPlugin(const WidgetEntry &entry, QObject *parent);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override { return initialized_; }
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    const WidgetEntry &entry_;
    bool initialized_ = false;
    // Designer hands over its form editor; QUiLoader and QFormBuilder, which build forms in a
    // running program, hand over none.
    bool inDesigner_ = false;
};

// The nine Quorvel widgets, in the "Quorvel" group of Designer's widget box.
class QuorvelDesignerCollection : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit QuorvelDesignerCollection(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return widgets_; }

private:
    QList<QDesignerCustomWidgetInterface *> widgets_;
};

}  // namespace quorvel::designer
