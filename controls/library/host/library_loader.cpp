/*
 * Opens a control library by path with QLibrary, resolves its four entry points and reads the type
 * library JSON that the library carries as a Qt resource. It then creates controls by name or id
 * through the library's DllGetClassObject and class factory. Create maps a name to a class id with
 * ClassIdOf and hands it to CreateFromFactory. OpenRegistered looks the path up in the per-user
 * registry and defers to Open. The ControlLibrary owns the QLibrary, so the resolved function
 * pointers are used only through an object that keeps it.
 */
#include "library_loader.h"

#include "../registration_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace quorvel::host {

std::unique_ptr<ControlLibrary> ControlLibrary::Open(const QString &path, QString *error) {
    auto fail = [&](const QString &why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!QFileInfo::exists(path)) return fail(QStringLiteral("%1: no such file").arg(path));
    auto self = std::unique_ptr<ControlLibrary>(new ControlLibrary);
    // Canonical path, the same form the library writes into the registry for itself, so the two
    // compare equal.
    self->path_ = QFileInfo(path).canonicalFilePath();
    self->lib_ = std::make_unique<QLibrary>(self->path_);
    if (!self->lib_->load()) return fail(QStringLiteral("%1: %2").arg(path, self->lib_->errorString()));
    self->register_ = reinterpret_cast<DllRegisterServerFn>(self->lib_->resolve("DllRegisterServer"));
    self->unregister_ = reinterpret_cast<DllUnregisterServerFn>(self->lib_->resolve("DllUnregisterServer"));
    self->getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(self->lib_->resolve("DllGetClassObject"));
    self->canUnload_ = reinterpret_cast<DllCanUnloadNowFn>(self->lib_->resolve("DllCanUnloadNow"));
    if (!self->register_ || !self->unregister_ || !self->getClassObject_ || !self->canUnload_)
        return fail(QStringLiteral("%1: not a control library (its four entry points are missing)").arg(path));
    // Read only after load(), because the resource root is registered by the library when it is
    // loaded.
    QFile typeLib(QLatin1String(kResourceRoot) + QStringLiteral("/Lumiq.json"));
    if (!typeLib.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: the library carries no type library resource").arg(path));
    self->typeLibrary_ = QJsonDocument::fromJson(typeLib.readAll()).object();
    // An empty object covers both unparsable JSON and a document with nothing in it.
    if (self->typeLibrary_.isEmpty()) return fail(QStringLiteral("%1: its type library is unreadable").arg(path));
    return self;
}

std::unique_ptr<ControlLibrary> ControlLibrary::OpenRegistered(const QString &progId, QString *error) {
    QJsonObject registry;
    if (!registration::ReadRegistry(&registry, error)) return nullptr;
    const QString path = registration::LibraryFor(registry, progId);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 is not registered (%2)").arg(progId, registration::RegistryPath());
        return nullptr;
    }
    return Open(path, error);
}

std::optional<Guid> ControlLibrary::ClassIdOf(const QString &nameOrId) const {
    // A leading brace is parsed as an id without checking it against this library's classes; an
    // unknown id fails later in DllGetClassObject.
    if (nameOrId.startsWith(u'{')) return Guid::parse(nameOrId);
    const QJsonArray classes = typeLibrary_.value(QStringLiteral("classes")).toArray();
    for (const auto &v : classes) {
        const QJsonObject c = v.toObject();
        // Case-insensitive match on progId or bare name, first hit wins: "lumiq.ctllcd" and
        // "CtlLCD" both reach the CtlLCD entry.
        if (nameOrId.compare(c.value(QStringLiteral("progId")).toString(), Qt::CaseInsensitive) == 0 ||
            nameOrId.compare(c.value(QStringLiteral("name")).toString(), Qt::CaseInsensitive) == 0)
            return Guid::parse(c.value(QStringLiteral("classId")).toString());
    }
    return std::nullopt;
}

IControl *ControlLibrary::Create(const QString &nameOrId, IHostSite *site, ErrorInfo *error) const {
    const auto clsid = ClassIdOf(nameOrId);
    if (!clsid) {
        if (error)
            *error = {err::CannotCreateObject,
                      QStringLiteral("%1 names no class of %2").arg(nameOrId, QFileInfo(path_).fileName())};
        return nullptr;
    }
    return CreateFromFactory(getClassObject_, QFileInfo(path_).fileName(), *clsid, site, error);
}

IControl *CreateFromFactory(DllGetClassObjectFn getClassObject, const QString &library, const Guid &clsid,
                            IHostSite *site, ErrorInfo *error) {
    void *raw = nullptr;
    const Guid factoryIid = ClassFactoryIid();
    const int32_t hr = getClassObject(&clsid, &factoryIid, &raw);
    if (hr != hr::Ok || !raw) {
        if (error)
            *error = {err::CannotCreateObject, QStringLiteral("%1: class %2 not available (0x%3)")
                                                   .arg(library, clsid.toString())
                                                   .arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0'))};
        return nullptr;
    }
    auto *factory = static_cast<IClassFactory *>(raw);
    IControl *control = nullptr;
    ErrorInfo info;
    const bool ok = factory->CreateInstance(site, &control, &info);
    // The factory came with one reference, so releasing it here ends it whatever CreateInstance
    // did; a created control keeps its own reference.
    factory->Release();
    if (!ok || !control) {
        if (error) *error = info;
        return nullptr;
    }
    return control;
}

QByteArray ControlLibrary::InterfaceIds(const QString &className, bool events) const {
    // e.g. className "CtlLcd" with events false opens ":/quorvel/iid/_IID_CTLLCD"; a missing
    // resource gives an empty array.
    QFile f(QStringLiteral("%1/iid/%2%3").arg(QLatin1String(kResourceRoot), events ? QStringLiteral("_SRCIID_") : QStringLiteral("_IID_"), className.toUpper()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace quorvel::host
