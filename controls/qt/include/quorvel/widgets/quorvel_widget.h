#pragma once

#include <quorvel/widgets/export.h>

#include <QImage>
#include <QVariant>
#include <QWidget>

#include <memory>

// The common face of the Quorvel widgets. Each widget hosts one control of libquorvel, created
// through the library's own class factory, and shows the control's surface at its top-left
// corner. Properties, methods and events of the control are reachable in two ways: typed Qt
// properties, slots and signals on each subclass, and, under the control's own member names
// (any case), controlProperty(), setControlProperty() and callControlMethod().
//
// A failed call (a refused put, an overflow, a wrong argument) never throws: the member returns
// normally, lastErrorNumber() and lastErrorDescription() tell the library's error, and
// callFailed() is emitted.
class QUORVEL_WIDGETS_EXPORT QuorvelWidget : public QWidget {
    Q_OBJECT

public:
    ~QuorvelWidget() override;

    // "CtlLCD", and the programmatic name "Lumiq.CtlLCD".
    QString controlClassName() const;
    QString programmaticName() const;
    // False when the library could not create the control; lastErrorDescription() says why.
    bool hasControl() const;

    // The ambient UserMode the control sees: true in a running program (the default), false in
    // a design view such as Qt Designer.
    bool userMode() const;
    void setUserMode(bool userMode);

    QVariant controlProperty(const QString &name) const;
    bool setControlProperty(const QString &name, const QVariant &value);
    // Arguments the method writes back (by-reference parameters) are returned in *args.
    QVariant callControlMethod(const QString &name, QVariantList *args = nullptr);

    int lastErrorNumber() const;
    QString lastErrorDescription() const;

    // The control's own stored form (the library's property file), not Qt's: a file saved here
    // loads in any other host of the library. Loading replaces the control by one restored from
    // the file; on any error the current control stays and false is returned.
    bool saveProperties(const QString &fileName);
    bool loadProperties(const QString &fileName);

    // Every control holds itself at a fixed size; this is it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The toolbox picture the library carries for a class ("CtlLCD"), null when unknown.
    static QImage toolboxPicture(const QString &controlClassName);

Q_SIGNALS:
    // The control announced a change of the property stored under key ("Value", "MAX").
    void controlPropertyChanged(const QString &key);
    // Every event of the control, with its arguments as raised; the typed signal comes first.
    void controlEvent(const QString &name, const QVariantList &arguments);
    void callFailed(const QString &member, int number, const QString &description);

protected:
    QuorvelWidget(const char *controlClassName, QWidget *parent);

    QVariant getMember(int dispid) const;
    void putMember(int dispid, const QVariant &value);
    QVariant callMember(int dispid, QVariantList *args = nullptr);
    // Called for every event before controlEvent; arguments written here go back to the control
    // for the event's by-reference parameters.
    virtual void dispatchEvent(int dispid, QVariantList &arguments);

    void resizeEvent(QResizeEvent *event) override;

private:
    void announce(const QString &key);

    class Private;
    friend class Private;
    std::unique_ptr<Private> d;
};
