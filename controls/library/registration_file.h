#pragma once

#include <QJsonObject>
#include <QString>

namespace quorvel::registration {

// The per-user registry: <XDG data home>/quorvel/registry.json, mapping each
// programmatic name to its class id and the library that serves it.
QString RegistryPath();

// Reads the registry; a missing file is an empty registry. A file that exists
// but cannot be read gives false, so that nobody overwrites what others stored.
bool ReadRegistry(QJsonObject *registry, QString *error);
bool WriteRegistry(const QJsonObject &registry, QString *error);

// The library path registered for a programmatic name (any case), or empty.
QString LibraryFor(const QJsonObject &registry, const QString &progId, QString *classId = nullptr);

}  // namespace quorvel::registration
