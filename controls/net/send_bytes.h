#pragma once

#include <quorvel/variant.h>

#include <QByteArray>

namespace quorvel::net {

// The bytes SendData puts on the wire for a host's value: a byte array whole, a string as its
// UTF-16 code units, low byte first. Throws RuntimeError SubscriptOutOfRange (9) when the
// value has no element 0 (an empty string, an empty array, an array whose indices start above
// 0) and TypeMismatch (13) for any other kind of value.
QByteArray SendBytesOf(const Variant& data);

}  // namespace quorvel::net
