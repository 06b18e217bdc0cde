/*
 * Hosts one library control inside a QWidget and translates between Qt calls and the control's
 * invoke calls. The constructor looks the class up in the catalog, creates the control through the
 * library factory and adopts it. Private then acts as the control's host site and event sink.
 * Typed members go through getMember, putMember and callMember, which convert values, call
 * Private::Invoke and record every outcome in lastError. Events arrive in Private::OnEvent and
 * pass through the subclass's dispatchEvent, and only by-reference arguments flow back to the
 * control.
 */
#include <quorvel/widgets/quorvel_widget.h>

#include "class_catalog.h"
#include "variant_bridge.h"

#include <property_file.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QResizeEvent>

#include <vector>

using namespace quorvel;
using namespace quorvel::widgets;

namespace {

// Control extents are in twips: 75 pixels is 1125 twips, and 1500 twips reads back as 100 pixels.
constexpr int kTwipsPerPixel = 15;
// The platform's number for a file that cannot be read or written.
constexpr int32_t kFileAccessError = 75;

}  // namespace

// Serves the control's ambient queries, forwards its property-change notes to announce(), and
// receives its events. It holds the only reference to the control, along with the catalog entry
// and the last error.
class QuorvelWidget::Private : public IHostSite, public IEventSink {
public:
    explicit Private(QuorvelWidget *owner) : q(owner) {}

    bool UserMode() const override { return userMode; }
    void PropertyChanged(IControl *, const QString &key) override { q->announce(key); }
    QWidget *ContainerWidget() override { return q; }
    void OnEvent(IControl *, DispId dispid, const QString &name, Variant *args, int32_t argc) override;

    IControl *CreateControl(const PropertyStore *stored);
    void Adopt(IControl *fresh);
    void ReleaseControl();
    bool Invoke(DispId id, InvokeKind kind, std::vector<Variant> &args, Variant *result);
    void Fail(const QString &member, ErrorInfo info);
    QString MemberName(DispId id, InvokeKind kind) const;

    QuorvelWidget *q;
    QString className;
    std::optional<ClassDescription> cls;
    IControl *control = nullptr;
    bool userMode = true;
    ErrorInfo lastError;
};

// The subclass sees qargs first and may rewrite them. By-reference arguments are then copied back,
// and controlEvent reports the rewritten values. Without a catalog entry for the event, nothing is
// written back.
void QuorvelWidget::Private::OnEvent(IControl *, DispId dispid, const QString &name, Variant *args, int32_t argc) {
    QVariantList qargs;
    for (int32_t i = 0; i < argc; ++i) qargs << ToQtValue(args[i]);
    q->dispatchEvent(dispid, qargs);
    // Only the parameters the interface declares by reference go back, each in its declared type,
    // so a handler cannot change what the control reads in any other way.
    if (const auto member = cls ? cls->Member(dispid, QStringLiteral("event")) : std::nullopt)
        WriteBackByReference(member->params, qargs, args, argc);
    Q_EMIT q->controlEvent(name, qargs);
}

// A control that fails Load or InitNew is released here, so no half-built control escapes. The
// failure is reported as "load" or "create", and any current control is left untouched.
IControl *QuorvelWidget::Private::CreateControl(const PropertyStore *stored) {
    if (!cls) return nullptr;
    ErrorInfo info;
    IControl *fresh = cls->Create(this, &info);
    if (fresh && !(stored ? fresh->Load(*stored, &info) : fresh->InitNew(&info))) {
        fresh->Release();
        fresh = nullptr;
    }
    if (!fresh) Fail(stored ? QStringLiteral("load") : QStringLiteral("create"), info);
    return fresh;
}

// Callers pass a non-null control with cls set, which holds because CreateControl returns null
// without cls. The old control is released before the new one is advised.
void QuorvelWidget::Private::Adopt(IControl *fresh) {
    ReleaseControl();
    control = fresh;
    control->Advise(this);
    if (QWidget *surface = control->Widget()) {
        surface->move(0, 0);
        // An invisible-at-run-time control shows its surface only in a design view.
        if (!cls->InvisibleAtRuntime() || !userMode) surface->show();
    }
    control->AmbientChanged();
    q->updateGeometry();
}

// The sink is unhooked before the reference is released. Nulling control makes hasControl() false
// and makes later calls report ObjectRequired.
void QuorvelWidget::Private::ReleaseControl() {
    if (!control) return;
    control->Advise(nullptr);
    control->Release();
    control = nullptr;
}

// Every member call ends here. On failure the control's own ErrorInfo is recorded under the
// member's name. Success clears lastError, so lastErrorNumber() describes only the latest call.
bool QuorvelWidget::Private::Invoke(DispId id, InvokeKind kind, std::vector<Variant> &args, Variant *result) {
    if (!control) {
        Fail(MemberName(id, kind), {err::ObjectRequired, QStringLiteral("%1 has no control").arg(className)});
        return false;
    }
    ErrorInfo info;
    if (!control->Invoke(id, kind, args.data(), static_cast<int32_t>(args.size()), result, &info)) {
        Fail(MemberName(id, kind), info);
        return false;
    }
    lastError = {};
    return true;
}

// An empty description is filled from the default text for the number, so NotSupported failures,
// which pass none, still carry a message.
void QuorvelWidget::Private::Fail(const QString &member, ErrorInfo info) {
    if (info.description.isEmpty()) info.description = DefaultErrorText(info.number);
    lastError = info;
    Q_EMIT q->callFailed(member, info.number, info.description);
}

// Names a member for error reports. An id the catalog lacks becomes eight padded hex digits, so 1
// becomes "0x00000001".
QString QuorvelWidget::Private::MemberName(DispId id, InvokeKind kind) const {
    const QString k = kind == InvokeKind::PropertyGet   ? QStringLiteral("get")
                      : kind == InvokeKind::PropertyPut ? QStringLiteral("put")
                                                        : QStringLiteral("method");
    if (cls)
        if (const auto m = cls->Member(id, k)) return m->name;
    return QStringLiteral("0x%1").arg(static_cast<uint32_t>(id), 8, 16, QLatin1Char('0'));
}

QuorvelWidget::QuorvelWidget(const char *controlClassName, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(this)) {
    d->className = QString::fromLatin1(controlClassName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QString why;
    d->cls = ClassDescription::Find(d->className, &why);
    // Without a catalog entry the widget stays empty: hasControl() is false and
    // lastErrorDescription() holds the reason.
    if (!d->cls) {
        d->Fail(QStringLiteral("create"), {err::CannotCreateObject, why});
        return;
    }
    if (IControl *fresh = d->CreateControl(nullptr)) d->Adopt(fresh);
    // A control the library registers as invisible at run time takes no room in a running form.
    if (d->cls->InvisibleAtRuntime() && d->userMode) setVisible(false);
}

QuorvelWidget::~QuorvelWidget() { d->ReleaseControl(); }

QString QuorvelWidget::controlClassName() const { return d->className; }

QString QuorvelWidget::programmaticName() const { return QStringLiteral("Lumiq.") + d->className; }

bool QuorvelWidget::hasControl() const { return d->control != nullptr; }

bool QuorvelWidget::userMode() const { return d->userMode; }

// Setting the same value does nothing. Invisible-at-run-time widgets show in a design view and
// hide when running.
void QuorvelWidget::setUserMode(bool userMode) {
    if (d->userMode == userMode) return;
    d->userMode = userMode;
    if (d->control) d->control->AmbientChanged();
    if (d->cls && d->cls->InvisibleAtRuntime()) setVisible(!userMode);
}

// Resolves the name through the control itself rather than the catalog. An unknown name, or no
// control, gives an invalid QVariant and a NotSupported failure.
QVariant QuorvelWidget::controlProperty(const QString &name) const {
    const DispId id = d->control ? d->control->IdOfName(name) : DispIdUnknown;
    if (id == DispIdUnknown) {
        d->Fail(name, {err::NotSupported, {}});
        return {};
    }
    return getMember(id);
}

bool QuorvelWidget::setControlProperty(const QString &name, const QVariant &value) {
    const DispId id = d->control ? d->control->IdOfName(name) : DispIdUnknown;
    if (id == DispIdUnknown) {
        d->Fail(name, {err::NotSupported, {}});
        return false;
    }
    putMember(id, value);
    // putMember returns nothing, so success is read back from lastError, which Invoke clears only
    // on success.
    return d->lastError.number == 0;
}

QVariant QuorvelWidget::callControlMethod(const QString &name, QVariantList *args) {
    const DispId id = d->control ? d->control->IdOfName(name) : DispIdUnknown;
    if (id == DispIdUnknown) {
        d->Fail(name, {err::NotSupported, {}});
        return {};
    }
    return callMember(id, args);
}

int QuorvelWidget::lastErrorNumber() const { return d->lastError.number; }

QString QuorvelWidget::lastErrorDescription() const { return d->lastError.description; }

// Two stages with distinct errors: the control's own save fails with the library's error, and a
// failed file write reports kFileAccessError with the file layer's reason.
bool QuorvelWidget::saveProperties(const QString &fileName) {
    if (!d->control) {
        d->Fail(QStringLiteral("save"), {err::ObjectRequired, QStringLiteral("%1 has no control").arg(d->className)});
        return false;
    }
    PropertyStore store;
    ErrorInfo info;
    if (!host::SaveControl(d->control, &store, &info)) {
        d->Fail(QStringLiteral("save"), info);
        return false;
    }
    QString why;
    if (!host::SavePropertyFile(fileName, store, &why)) {
        d->Fail(QStringLiteral("save"), {kFileAccessError, why});
        return false;
    }
    d->lastError = {};
    return true;
}

// The file is read before any control is touched, and the new control is adopted only after it has
// loaded, so every failure leaves the old control in place.
bool QuorvelWidget::loadProperties(const QString &fileName) {
    PropertyStore store;
    QString why;
    if (!host::LoadPropertyFile(fileName, &store, &why)) {
        d->Fail(QStringLiteral("load"), {kFileAccessError, why});
        return false;
    }
    IControl *fresh = d->CreateControl(&store);
    if (!fresh) return false;
    d->Adopt(fresh);
    d->lastError = {};
    // Everything may have changed at once; views bound to the notify signals catch up.
    const QMetaObject *mo = metaObject();
    // Starting at QuorvelWidget's offset skips QWidget's own properties, so only subclass
    // properties are announced, such as value and mode on QuorvelPercent.
    for (int i = QuorvelWidget::staticMetaObject.propertyOffset(); i < mo->propertyCount(); ++i)
        if (mo->property(i).hasNotifySignal()) announce(QString::fromLatin1(mo->property(i).name()));
    return true;
}

QSize QuorvelWidget::sizeHint() const {
    if (d->control && d->control->Widget()) return d->control->Widget()->size();
    int w = 0, h = 0;
    if (d->control) d->control->GetExtent(&w, &h);
    return QSize(w / kTwipsPerPixel, h / kTwipsPerPixel);
}

QSize QuorvelWidget::minimumSizeHint() const { return sizeHint(); }

// A null error pointer is allowed; an unknown class yields a null image.
QImage QuorvelWidget::toolboxPicture(const QString &controlClassName) {
    const auto cls = ClassDescription::Find(controlClassName, nullptr);
    return cls ? ToolboxPicture(cls->ToolboxBitmap()) : QImage();
}

// On failure the result is an invalid QVariant, which the typed getters turn into 0 or an empty
// string.
QVariant QuorvelWidget::getMember(int dispid) const {
    std::vector<Variant> none;
    Variant result;
    if (!d->Invoke(dispid, InvokeKind::PropertyGet, none, &result)) return {};
    return ToQtValue(result);
}

// A value with no control counterpart is refused as TypeMismatch before the control is called.
void QuorvelWidget::putMember(int dispid, const QVariant &value) {
    const auto v = ToControlValue(value);
    if (!v) {
        d->Fail(d->MemberName(dispid, InvokeKind::PropertyPut),
                {err::TypeMismatch, QStringLiteral("a %1 cannot be handed to a control").arg(QString::fromLatin1(value.typeName()))});
        return;
    }
    std::vector<Variant> args{*v};
    d->Invoke(dispid, InvokeKind::PropertyPut, args, nullptr);
}

// Arguments convert in order, and the first unconvertible one aborts the call before anything is
// sent. After a successful call, each element of *args takes the value the control left in its
// slot; this is how by-reference parameters come back.
QVariant QuorvelWidget::callMember(int dispid, QVariantList *args) {
    std::vector<Variant> vargs;
    if (args)
        for (const QVariant &a : *args) {
            const auto v = ToControlValue(a);
            if (!v) {
                d->Fail(d->MemberName(dispid, InvokeKind::Method),
                        {err::TypeMismatch, QStringLiteral("a %1 cannot be handed to a control").arg(QString::fromLatin1(a.typeName()))});
                return {};
            }
            vargs.push_back(*v);
        }
    Variant result;
    if (!d->Invoke(dispid, InvokeKind::Method, vargs, &result)) return {};
    if (args)
        for (qsizetype i = 0; i < args->size(); ++i) (*args)[i] = ToQtValue(vargs[size_t(i)]);
    return ToQtValue(result);
}

void QuorvelWidget::dispatchEvent(int, QVariantList &) {}

void QuorvelWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The control answers any extent with its own fixed one; asking keeps its contract with hosts.
    if (d->control) {
        ErrorInfo ignored;
        // Converts pixels to twips, so a 100 x 50 widget asks for 1500 x 750; the outcome is
        // ignored.
        d->control->SetExtent(event->size().width() * kTwipsPerPixel, event->size().height() * kTwipsPerPixel, &ignored);
    }
}

// Matches key case-insensitively against the subclass's property names, so the control's "MAX"
// fires maxChanged. A notify signal with a parameter gets the property's current value, read back
// from the control. Only the first match fires, and controlPropertyChanged follows for every key.
void QuorvelWidget::announce(const QString &key) {
    const QMetaObject *mo = metaObject();
    for (int i = QuorvelWidget::staticMetaObject.propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (key.compare(QLatin1String(p.name()), Qt::CaseInsensitive) != 0 || !p.hasNotifySignal()) continue;
        const QMetaMethod notify = p.notifySignal();
        if (notify.parameterCount() == 0) {
            notify.invoke(this, Qt::DirectConnection);
        } else {
            const QVariant value = p.read(this);
            notify.invoke(this, Qt::DirectConnection, QGenericArgument(value.typeName(), value.constData()));
        }
        break;
    }
    Q_EMIT controlPropertyChanged(key);
}
