/*
 * Thin wrappers over the host's bag: a read falls back to a default, and a write can skip values
 * that match their default.
 */
#include "property_io.h"

namespace quorvel::frame {

Variant PropertyReader::Read(const QString &key) const { return Read(key, Variant()); }

Variant PropertyReader::Read(const QString &key, const Variant &def) const {
    Variant v;
    return bag_.Lookup(key, &v) ? v : def;
}

void PropertyWriter::Write(const QString &key, const Variant &value) { bag_.Store(key, value); }

void PropertyWriter::Write(const QString &key, const Variant &value, const Variant &def) {
    // Example: an R4 0 against an I2 0 default is not stored, and a later read gets the default.
    if (value.sameAfterConversion(def)) return;
    bag_.Store(key, value);
}

}  // namespace quorvel::frame
