#pragma once

#include "class_table.h"

#include <QByteArray>
#include <QJsonObject>

namespace quorvel::frame {

// The type library as hosts read it: the library's identity, every class with
// its interfaces and members (in slot order, with dispatch ids, kinds, types and
// help), and the public record types. Classes not built into this library are
// listed with "built": false and no members.
QJsonObject TypeLibraryDescription();

// The _IID_<CLASS> / _SRCIID_<CLASS> resource: a 32-bit little-endian byte count,
// then the 16-byte identities, earlier identities first.
QByteArray InterfaceIdResource(const ClassRow &row, bool eventInterfaces);

}  // namespace quorvel::frame
