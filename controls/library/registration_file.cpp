/*
 * Keeps the per-user registry as one JSON object in a file. ReadRegistry and WriteRegistry form
 * the read-modify-write that the register and unregister entry points use, and LibraryFor answers
 * which library serves a programmatic name.
 */
#include "registration_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel::registration {

QString RegistryPath() {
    // GenericDataLocation follows XDG_DATA_HOME, so tests never touch the user's own file.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/quorvel/registry.json");
}

bool ReadRegistry(QJsonObject *registry, QString *error) {
    *registry = QJsonObject();
    QFile file(RegistryPath());
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &pe);
    // A well-formed file whose top level is an array, not an object, is refused too.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) *error = QStringLiteral("%1: not a registry file (%2 at offset %3)").arg(file.fileName(), pe.errorString()).arg(pe.offset);
        return false;
    }
    *registry = doc.object();
    return true;
}

bool WriteRegistry(const QJsonObject &registry, QString *error) {
    const QString path = RegistryPath();
    // Creates the quorvel folder on the first write.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("%1: cannot create the folder").arg(path);
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the file only on commit, so a failed write leaves the old registry.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(registry).toJson()) < 0 || !file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString LibraryFor(const QJsonObject &registry, const QString &progId, QString *classId) {
    const QJsonObject classes = registry.value(QStringLiteral("classes")).toObject();
    // Linear scan in key order, case-insensitive: "lumiq.ctllcd" matches the key "Lumiq.CtlLCD".
    // *classId is set only on a match.
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (it.key().compare(progId, Qt::CaseInsensitive) != 0) continue;
        const QJsonObject entry = it.value().toObject();
        if (classId) *classId = entry.value(QStringLiteral("classId")).toString();
        return entry.value(QStringLiteral("library")).toString();
    }
    return QString();
}

}  // namespace quorvel::registration
