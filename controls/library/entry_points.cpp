// The library's four exported entry points; everything else stays hidden.

#include "class_factory.h"
#include "registration_file.h"

#include <frame/class_table.h>
#include <frame/registry.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QtDebug>

#include <dlfcn.h>

// C linkage keeps the names unmangled and default visibility exports them; the library test lists
// the dynamic symbols and expects exactly these four.
#define QUORVEL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace quorvel;

namespace {

// Asks the dynamic loader which file holds this function's own address, which is this library, and
// returns that file's canonical path, or empty when dladdr finds nothing.
QString ThisLibraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ThisLibraryPath), &info) || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

}  // namespace

// Read-modify-write of the per-user registry. Entries of other libraries are kept, and only this
// library's type library id and progId keys are set, so registering twice just rewrites the same
// entries. An unreadable registry stops the call before any write.
QUORVEL_EXPORT int32_t DllRegisterServer() {
    QJsonObject registry;
    QString error;
    if (!registration::ReadRegistry(&registry, &error)) {
        qWarning("quorvel: not registered: %s", qPrintable(error));
        return hr::Fail;
    }
    const QString path = ThisLibraryPath();
    const QString typeLibId = frame::TypeLibraryId().toString();
    QJsonObject libs = registry.value(QStringLiteral("typeLibraries")).toObject();
    // The version joins major and minor with a dot, e.g. 1 and 1 give "1.1".
    libs[typeLibId] = QJsonObject{{QStringLiteral("name"), QLatin1String(frame::kTypeLibraryName)},
                                  {QStringLiteral("version"), QStringLiteral("%1.%2").arg(frame::kTypeLibraryMajor).arg(frame::kTypeLibraryMinor)},
                                  {QStringLiteral("library"), path}};
    QJsonObject classes = registry.value(QStringLiteral("classes")).toObject();
    for (const frame::ClassRow &row : frame::ClassTable()) {
        // miscStatus is stored as a 64-bit JSON integer, so any unsigned 32-bit value keeps its
        // exact number.
        classes[row.progId()] = QJsonObject{{QStringLiteral("classId"), row.classId.toString()},
                                            {QStringLiteral("library"), path},
                                            {QStringLiteral("typeLibrary"), typeLibId},
                                            {QStringLiteral("miscStatus"), static_cast<qint64>(row.miscStatus)},
                                            {QStringLiteral("toolboxBitmap"), row.toolboxPicture}};
    }
    registry[QStringLiteral("typeLibraries")] = libs;
    registry[QStringLiteral("classes")] = classes;
    if (!registration::WriteRegistry(registry, &error)) {
        qWarning("quorvel: not registered: %s", qPrintable(error));
        return hr::Fail;
    }
    return hr::Ok;
}

QUORVEL_EXPORT int32_t DllUnregisterServer() {
    QJsonObject registry;
    QString error;
    if (!registration::ReadRegistry(&registry, &error)) {
        qWarning("quorvel: not unregistered: %s", qPrintable(error));
        return hr::Fail;
    }
    QJsonObject classes = registry.value(QStringLiteral("classes")).toObject();
    // Keys are removed by exact progId and type library id, leaving every other library's entries
    // in place.
    for (const frame::ClassRow &row : frame::ClassTable()) classes.remove(row.progId());
    QJsonObject libs = registry.value(QStringLiteral("typeLibraries")).toObject();
    libs.remove(frame::TypeLibraryId().toString());
    registry[QStringLiteral("classes")] = classes;
    registry[QStringLiteral("typeLibraries")] = libs;
    if (!registration::WriteRegistry(registry, &error)) {
        qWarning("quorvel: not unregistered: %s", qPrintable(error));
        return hr::Fail;
    }
    return hr::Ok;
}

// Every row in the class table gets a factory, built or not, so an unbuilt class fails later in
// CreateInstance with its own message. A null iid is taken as the factory interface. The returned
// factory holds one reference, which the caller must release.
QUORVEL_EXPORT int32_t DllGetClassObject(const Guid *clsid, const Guid *iid, void **out) {
    if (!out) return hr::Pointer;
    *out = nullptr;
    if (!clsid) return hr::Pointer;
    const frame::ClassRow *row = frame::FindClassById(*clsid);
    if (!row) return hr::ClassNotAvailable;
    if (iid && !(*iid == ClassFactoryIid())) return hr::NoInterface;
    *out = static_cast<IClassFactory *>(new library::ClassFactory(*row));
    return hr::Ok;
}

QUORVEL_EXPORT int32_t DllCanUnloadNow() { return frame::LiveObjects() == 0 ? hr::Ok : hr::False; }
