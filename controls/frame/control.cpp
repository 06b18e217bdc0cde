/*
 * Implements the shared base of every control: a Qt surface widget sized from the class row, a
 * reference count, and dispatch through getter, putter and method functions that subclasses bind
 * by dispatch id. Each host entry that runs control code goes through Guard, which turns an
 * exception into an ErrorInfo and a false return. Properties are started once, by either InitNew
 * or Load, and Start then runs Initialize and the first Resize. RaiseEvent counts event nesting so
 * that a Release made inside an event defers destruction to a queued call.
 */
#include "control.h"
#include "song_faces.h"

#include "elements/element.h"
#include "registry.h"
#include "units.h"

#include <toolbox.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWidget>
#include <QtDebug>

#include <new>

namespace quorvel::frame {

// Forwards painting to the owning control; the control's destructor clears owner_ before deleting
// the widget, so a paint arriving then does nothing.
class Control::SurfaceWidget : public QWidget {
public:
    SurfaceWidget(QWidget *parent, Control *owner) : QWidget(parent), owner_(owner) {}
    Control *owner_;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!owner_) return;
        QPainter p(this);
        owner_->PaintSurface(p);
    }
};

// The live count goes up first so the destructor's decrement always balances it. With no
// registration for the name, members_ stays empty and IdOfName answers DispIdUnknown until
// SetMembers is called. Without a site the surface has no parent.
Control::Control(const ClassRow &row, IHostSite *site) : row_(row), site_(site) {
    ++LiveObjects();
    EnsureSongFaces();
    if (const Registration *reg = FindRegistration(QLatin1String(row.name))) members_ = reg->members;
    auto *surface = new SurfaceWidget(site ? site->ContainerWidget() : nullptr, this);
    surface->setAutoFillBackground(true);
    surface->resize(TwipsToPixels(row.widthTwips), TwipsToPixels(row.heightTwips));
    surface_ = surface;
    SetBackColor(0x8000000F);
}

// Elements go first so that each deletes its own widget while the surface, their parent, still
// exists.
Control::~Control() {
    elements_.clear();
    if (surface_) {
        static_cast<SurfaceWidget *>(surface_.data())->owner_ = nullptr;
        delete surface_.data();
    }
    --LiveObjects();
}

uint32_t Control::AddRef() { return ++refs_; }

// refs_ starts at 1, and a Release at zero is ignored. At the last Release the surface is hidden
// at once, even when destruction is deferred.
uint32_t Control::Release() {
    if (refs_ == 0) return 0;
    if (--refs_ > 0) return refs_;
    if (surface_) surface_->hide();
    if (eventDepth_ > 0) {
        // Released from inside one of its own events: the control's code is still
        // running below us, so the end waits for the event loop.
        destroyPending_ = true;
        return 0;
    }
    // Only std::exception from Terminate is logged, since the caller of Release has no error
    // channel.
    try {
        Terminate();
    } catch (const std::exception &e) {
        qWarning("quorvel: %s.Terminate failed: %s", row_.name, e.what());
    }
    delete this;
    return 0;
}

// Earlier interface ids are answered by this same object, so older hosts get the current
// implementation.
bool Control::Supports(const Guid &iid) const {
    if (iid == row_.dispatchIid || iid == row_.eventIid) return true;
    for (const Guid &g : row_.earlierDispatchIids)
        if (g == iid) return true;
    for (const Guid &g : row_.earlierEventIids)
        if (g == iid) return true;
    return false;
}

// Matching ignores case and skips events, so an event name never yields an invokable id; with
// duplicate names the first entry in the table wins.
DispId Control::IdOfName(const QString &name) const {
    for (const MemberInfo &m : members_)
        if (m.kind != MemberKind::Event && name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return m.dispid;
    return DispIdUnknown;
}

const MemberInfo *Control::FindMember(DispId id, MemberKind kind) const {
    for (const MemberInfo &m : members_)
        if (m.dispid == id && m.kind == kind) return &m;
    return nullptr;
}

// RuntimeError keeps its own code and text. bad_alloc must be caught before std::exception, which
// it derives from. On success *error is left untouched.
bool Control::Guard(ErrorInfo *error, const std::function<void()> &body) {
    ErrorInfo info;
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        info = e.info();
    } catch (const std::bad_alloc &) {
        info = {err::OutOfMemory, DefaultErrorText(err::OutOfMemory)};
    } catch (const std::exception &e) {
        info = {err::InvalidProcedureCall, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        info = {err::InvalidProcedureCall, DefaultErrorText(err::InvalidProcedureCall)};
    }
    if (error) *error = info;
    return false;
}

// Any kind with the PropertyPut bit takes the put path, whatever other bits are set.
bool Control::Invoke(DispId dispid, InvokeKind kind, Variant *args, int32_t argc, Variant *result,
                     ErrorInfo *error) {
    return Guard(error, [&] {
        if (argc < 0 || (argc > 0 && !args)) throw RuntimeError(err::InvalidProcedureCall);
        std::span<Variant> a(args, static_cast<size_t>(argc));
        const int32_t k = static_cast<int32_t>(kind);
        if (k & static_cast<int32_t>(InvokeKind::PropertyPut)) {
            auto put = puts_.find(dispid);
            // A bound getter without a putter means a read-only property, so code 383 is reported
            // instead of NotSupported.
            if (put == puts_.end())
                throw RuntimeError(gets_.count(dispid) ? 383 : err::NotSupported,
                                   gets_.count(dispid) ? QStringLiteral("Set not supported (read-only property)")
                                                       : DefaultErrorText(err::NotSupported));
            if (a.empty()) throw RuntimeError(err::WrongArgumentCount);
            // Only the last argument is passed to the putter as the value. For args {index,
            // value}, the putter sees value.
            put->second(a.back());
            return;
        }
        Variant value;
        auto method = methods_.find(dispid);
        auto get = gets_.find(dispid);
        // A bound method wins over a getter with the same id. The argument count is checked only
        // when the member table lists a Method entry for this id.
        if ((k & static_cast<int32_t>(InvokeKind::Method)) && method != methods_.end()) {
            if (const MemberInfo *m = FindMember(dispid, MemberKind::Method); m && m->params.size() != a.size())
                throw RuntimeError(err::WrongArgumentCount);
            value = method->second(a);
        } else if ((k & (static_cast<int32_t>(InvokeKind::PropertyGet) | static_cast<int32_t>(InvokeKind::Method))) &&
                   get != gets_.end()) {
            // A getter can also be reached with the Method bit, but only with no arguments.
            if (!a.empty()) throw RuntimeError(err::WrongArgumentCount);
            value = get->second();
        } else if (puts_.count(dispid)) {
            throw RuntimeError(err::GetNotSupported);
        } else {
            throw RuntimeError(err::NotSupported);
        }
        // result is written only after the call succeeds, so a failed call leaves the caller's
        // variant unchanged.
        if (result) *result = std::move(value);
    });
}

// Returns false and marks the properties started on the first call. Any later call returns true
// and sets the error, so a Load after InitNew, or a second Load, fails without running control
// code.
bool Control::PropertiesStarted(ErrorInfo *error) {
    if (!propertiesStarted_) {
        propertiesStarted_ = true;
        return false;
    }
    if (error)
        *error = {err::InvalidProcedureCall,
                  QStringLiteral("%1: the properties were already initialised or loaded").arg(row_.progId())};
    return true;
}

bool Control::InitNew(ErrorInfo *error) {
    if (PropertiesStarted(error)) return false;
    return Guard(error, [&] { InitProperties(); });
}

bool Control::Load(const IPropertyBag &bag, ErrorInfo *error) {
    if (PropertiesStarted(error)) return false;
    return Guard(error, [&] {
        PropertyReader reader(bag);
        ReadProperties(reader);
    });
}

bool Control::Save(IPropertyBag &bag, ErrorInfo *error) {
    return Guard(error, [&] {
        PropertyWriter writer(bag);
        WriteProperties(writer);
    });
}

// Resize runs with inResize_ set, so a SetExtent reached from inside it only resizes the widget.
// Reset clears the flag when the lambda unwinds, even if Resize throws.
bool Control::Start(ErrorInfo *error) {
    return Guard(error, [&] {
        Initialize();
        ApplyRuntimeVisibility();
        inResize_ = true;
        struct Reset {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{inResize_};
        Resize();
    });
}

// The widget always takes the new size, with negative sizes clamped to 0. Re-entrant calls stop
// there and report success. The default Resize then snaps back to the class size. For example, a
// host asking for 2000 by 2000 twips gets the row's widthTwips and heightTwips again.
bool Control::SetExtent(int32_t widthTwips, int32_t heightTwips, ErrorInfo *error) {
    if (surface_) surface_->resize(std::max(0, TwipsToPixels(widthTwips)), std::max(0, TwipsToPixels(heightTwips)));
    if (inResize_) return true;
    inResize_ = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{inResize_};
    return Guard(error, [&] { Resize(); });
}

// Read back from the widget's pixel size, so the values are whole-pixel conversions rather than
// what the host set; 0 once the surface is gone.
void Control::GetExtent(int32_t *widthTwips, int32_t *heightTwips) const {
    if (widthTwips) *widthTwips = surface_ ? PixelsToTwips(surface_->width()) : 0;
    if (heightTwips) *heightTwips = surface_ ? PixelsToTwips(surface_->height()) : 0;
}

QWidget *Control::Widget() { return surface_; }

// Visibility is reapplied before the hook runs. Hook failures are only logged, because this call
// returns no error.
void Control::AmbientChanged() {
    ApplyRuntimeVisibility();
    try {
        OnAmbientChanged();
    } catch (const std::exception &e) {
        qWarning("quorvel: %s ambient change failed: %s", row_.name, e.what());
    }
}

// Only classes flagged invisible at run time are affected. At design time the surface is shown
// only when it has a parent, so a parentless surface does not appear as a window of its own.
void Control::ApplyRuntimeVisibility() {
    if (!surface_ || !(row_.miscStatus & kMiscInvisibleAtRuntime)) return;
    if (UserMode())
        surface_->hide();
    else if (surface_->parentWidget())
        surface_->show();
}

// Elements appear in creation order.
QString Control::DescribeElements() const {
    QJsonArray all;
    for (const auto &e : elements_) all.append(e->Describe());
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

void Control::Resize() { SetOwnSize(row_.widthTwips, row_.heightTwips); }

void Control::BindGet(DispId id, std::function<Variant()> get) { gets_[id] = std::move(get); }
void Control::BindPut(DispId id, std::function<void(const Variant &)> put) { puts_[id] = std::move(put); }
void Control::BindMethod(DispId id, std::function<Variant(std::span<Variant>)> method) {
    methods_[id] = std::move(method);
}

// With no site the control behaves as in user mode.
bool Control::UserMode() const { return site_ ? site_->UserMode() : true; }

void Control::PropertyChanged(const QString &key) {
    if (site_) site_->PropertyChanged(this, key);
}

void Control::SetOwnSize(double widthTwips, double heightTwips) {
    if (surface_) surface_->resize(std::max(0, TwipsToPixels(widthTwips)), std::max(0, TwipsToPixels(heightTwips)));
}

QImage Control::LoadLibraryPicture(int number) const {
    QImage img = pictures::ToolboxPicture(number);
    if (img.isNull())
        throw RuntimeError(err::ResourceNotFound, QStringLiteral("Resource with identifier '%1' not found").arg(number));
    return img;
}

// With no sink this does nothing and args stay untouched. The name falls back to the dispatch id
// as text when the member table has no matching event.
void Control::RaiseEvent(DispId id, std::span<Variant> args) {
    if (!sink_) return;
    const MemberInfo *m = FindMember(id, MemberKind::Event);
    const QString name = m ? QLatin1String(m->name) : QString::number(id);
    ++eventDepth_;
    sink_->OnEvent(this, id, name, args.data(), static_cast<int32_t>(args.size()));
    // Only when the outermost event returns is a pending destruction acted on. The sink is dropped
    // so no further events go out. Deletion is queued on the application's event loop because the
    // control code that raised the event is still on the stack.
    if (--eventDepth_ == 0 && destroyPending_) {
        destroyPending_ = false;
        sink_ = nullptr;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                try {
                    Terminate();
                } catch (const std::exception &) {
                }
                delete this;
            },
            Qt::QueuedConnection);
    }
}

void Control::RefuseReadOnlyPut() const {
    // The error code depends on whether the host is in user mode or at design time.
    throw RuntimeError(UserMode() ? err::SetNotSupportedAtRuntime : err::SetNotPermitted);
}

QWidget *Control::Surface() const { return surface_; }

// The colour lands in the palette's Window role, which autoFillBackground, set in the constructor,
// uses to fill the surface.
void Control::SetBackColor(uint32_t ole) {
    if (!surface_) return;
    QPalette pal = surface_->palette();
    pal.setColor(QPalette::Window, OleColorToQColor(ole));
    surface_->setPalette(pal);
}

void Control::RequestPaint() {
    if (surface_) surface_->update();
}

// Paint exceptions are logged and dropped, so one failing paint does not stop later ones.
void Control::PaintSurface(QPainter &painter) {
    try {
        Paint(painter);
    } catch (const std::exception &e) {
        // No host call is waiting for a paint, so there is nobody to hand the error to.
        qWarning("quorvel: %s.Paint failed: %s", row_.name, e.what());
    }
}

}  // namespace quorvel::frame
