#pragma once

#include <quorvel/com.h>

#include <QByteArray>
#include <QJsonObject>
#include <QLibrary>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel::host {

// libquorvel opened by path. Programmatic names are resolved through the
// library's own type library, so no registration step is needed.
class ControlLibrary {
public:
    static std::unique_ptr<ControlLibrary> Open(const QString &path, QString *error);
    // Opens the library registered for a programmatic name in the per-user registry.
    static std::unique_ptr<ControlLibrary> OpenRegistered(const QString &progId, QString *error);

    const QString &Path() const { return path_; }
    const QJsonObject &TypeLibrary() const { return typeLibrary_; }

    // "Lumiq.CtlLCD", "CtlLCD" (any case) or "{class id}".
    std::optional<Guid> ClassIdOf(const QString &nameOrId) const;
    // A new control holding one reference, or null with the reason in *error.
    IControl *Create(const QString &nameOrId, IHostSite *site, ErrorInfo *error) const;

    // The _IID_ / _SRCIID_ resource of a class, from the library's resources.
    QByteArray InterfaceIds(const QString &className, bool events) const;

    int32_t Register() const { return register_(); }
    int32_t Unregister() const { return unregister_(); }
    bool CanUnloadNow() const { return canUnload_() == hr::Ok; }

private:
    QString path_;
    std::unique_ptr<QLibrary> lib_;
    QJsonObject typeLibrary_;
    DllRegisterServerFn register_ = nullptr;
    DllUnregisterServerFn unregister_ = nullptr;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnload_ = nullptr;
};

// A new control from a class factory that getClassObject (a library's DllGetClassObject) hands
// out: one reference, or null with the reason in *error, which names `library`.
IControl *CreateFromFactory(DllGetClassObjectFn getClassObject, const QString &library, const Guid &clsid,
                            IHostSite *site, ErrorInfo *error);

// The resource root the library registers when it is loaded.
inline const char *kResourceRoot = ":/quorvel";

}  // namespace quorvel::host
