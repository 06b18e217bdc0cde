#pragma once

#include <quorvel/com.h>
#include <quorvel/property_store.h>

namespace quorvel::host {

// Reads a property file into *store. On any error *store keeps what it held
// and *error names the file and the line.
bool LoadPropertyFile(const QString &path, PropertyStore *store, QString *error);
// Writes through a temporary file, so a failed save leaves the old file whole.
bool SavePropertyFile(const QString &path, const PropertyStore &store, QString *error);

// Saves a control into *store; the store changes only when the save succeeds.
bool SaveControl(IControl *control, PropertyStore *store, ErrorInfo *error);

}  // namespace quorvel::host
