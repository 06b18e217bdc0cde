#pragma once
// Features that hang off the driver tell the operator what needs their attention on standard
// error and, when a window runs, in its status bar. The window puts a receiver on the driver;
// an event rather than a call, because the window and the features need not share a library.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <string>

namespace kestrin {

inline constexpr char kNoticeReceiverProperty[] = "kestrinNoticeReceiver";

class OperatorNoticeEvent : public QEvent {
public:
    static QEvent::Type Kind() { return static_cast<QEvent::Type>(QEvent::User + 0x4b1); }
    explicit OperatorNoticeEvent(QString text) : QEvent(Kind()), text_(std::move(text)) {}
    const QString& Text() const { return text_; }

private:
    QString text_;
};

// The window's end: shows each notice it receives, for as long as it lives.
class OperatorNoticeRelay : public QObject {
public:
    OperatorNoticeRelay(QObject& driver, std::function<void(const QString&)> show, QObject* parent)
        : QObject(parent), driver_(&driver), show_(std::move(show))
    {
        driver.setProperty(kNoticeReceiverProperty, QVariant::fromValue<QObject*>(this));
    }
    ~OperatorNoticeRelay() override
    {
        if (driver_)
            driver_->setProperty(kNoticeReceiverProperty, QVariant());
    }
    bool event(QEvent* e) override
    {
        if (e->type() != OperatorNoticeEvent::Kind())
            return QObject::event(e);
        if (show_)
            show_(static_cast<OperatorNoticeEvent*>(e)->Text());
        return true;
    }

private:
    QPointer<QObject> driver_;
    std::function<void(const QString&)> show_;
};

// The feature's end.
inline void TellOperator(QObject& driver, const std::string& text)
{
    std::fprintf(stderr, "kestrin: %s\n", text.c_str());
    if (QObject* receiver = driver.property(kNoticeReceiverProperty).value<QObject*>()) {
        OperatorNoticeEvent e(QString::fromStdString(text));
        QCoreApplication::sendEvent(receiver, &e);
    }
}

}  // namespace kestrin
