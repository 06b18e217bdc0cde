#pragma once

// The binary interface between the control library and its hosts. A host holds
// only pointers to these abstract classes; every call goes through a virtual
// function, so nothing of the library but the four C entry points is linked by
// name. No exception crosses this boundary: failures come back as an ErrorInfo
// carrying the run-time error number.

#include <quorvel/errors.h>
#include <quorvel/guid.h>
#include <quorvel/variant.h>

#include <QString>

#include <cstdint>

class QWidget;

namespace quorvel {

using DispId = int32_t;
constexpr DispId DispIdUnknown = -1;

enum class InvokeKind : int32_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };

// Result codes of the entry points, in the platform's numbering.
namespace hr {
constexpr int32_t Ok = 0;
constexpr int32_t False = 1;
constexpr int32_t Fail = static_cast<int32_t>(0x80004005u);
constexpr int32_t Pointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t NoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t ClassNotAvailable = static_cast<int32_t>(0x80040111u);
}  // namespace hr

class IControl;

// The host's store of one instance's properties. Keys are matched exactly.
class IPropertyBag {
public:
    virtual bool Lookup(const QString &key, Variant *value) const = 0;
    virtual void Store(const QString &key, const Variant &value) = 0;

protected:
    ~IPropertyBag() = default;
};

// What a control may ask of the host that placed it.
class IHostSite {
public:
    // The ambient UserMode: false in a design view, true when the host runs.
    virtual bool UserMode() const = 0;
    virtual void PropertyChanged(IControl *control, const QString &key) = 0;
    // Parent for the control's surface; may be null for a top-level surface.
    virtual QWidget *ContainerWidget() = 0;

protected:
    ~IHostSite() = default;
};

// A host's connection to a control's events. Arguments the handler writes into
// args[i] go back to the control when OnEvent returns (by-reference arguments).
class IEventSink {
public:
    virtual void OnEvent(IControl *source, DispId dispid, const QString &name, Variant *args, int32_t argc) = 0;

protected:
    ~IEventSink() = default;
};

// One control instance, reference counted: it is destroyed (and runs its
// Terminate) when the last reference is released.
class IControl {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    virtual Guid ClassId() const = 0;
    virtual QString ClassName() const = 0;
    // The dispatch and event interfaces, including earlier identities that are
    // answered with the current interface.
    virtual bool Supports(const Guid &iid) const = 0;

    // Member names are matched without regard to case; DispIdUnknown when absent.
    virtual DispId IdOfName(const QString &name) const = 0;
    // Arguments are in declaration order and all by reference: a member that
    // writes args[i] writes the caller's value. result may be null.
    virtual bool Invoke(DispId dispid, InvokeKind kind, Variant *args, int32_t argc, Variant *result,
                        ErrorInfo *error) = 0;

    // Exactly one of InitNew and Load, once, right after creation.
    virtual bool InitNew(ErrorInfo *error) = 0;
    virtual bool Load(const IPropertyBag &bag, ErrorInfo *error) = 0;
    virtual bool Save(IPropertyBag &bag, ErrorInfo *error) = 0;

    // Extent in twips; the control may hold itself at a fixed size.
    virtual bool SetExtent(int32_t widthTwips, int32_t heightTwips, ErrorInfo *error) = 0;
    virtual void GetExtent(int32_t *widthTwips, int32_t *heightTwips) const = 0;
    virtual QWidget *Widget() = 0;

    // One sink at a time; null disconnects.
    virtual void Advise(IEventSink *sink) = 0;
    // The host calls this after its ambient properties (UserMode) changed.
    virtual void AmbientChanged() = 0;
    // The state of every child element, as a JSON array, for tests and tools.
    virtual QString DescribeElements() const = 0;

protected:
    virtual ~IControl() = default;
};

class IClassFactory {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Runs the control's Initialize. The new instance holds one reference.
    virtual bool CreateInstance(IHostSite *site, IControl **out, ErrorInfo *error) = 0;

protected:
    virtual ~IClassFactory() = default;
};

// Identity of IClassFactory for DllGetClassObject, the platform's own value.
inline Guid ClassFactoryIid() { return Guid::fromLiteral("{00000001-0000-0000-C000-000000000046}"); }

}  // namespace quorvel

// The library's four exported entry points.
extern "C" {
using DllRegisterServerFn = int32_t (*)();
using DllUnregisterServerFn = int32_t (*)();
using DllGetClassObjectFn = int32_t (*)(const quorvel::Guid *clsid, const quorvel::Guid *iid, void **out);
using DllCanUnloadNowFn = int32_t (*)();
}
