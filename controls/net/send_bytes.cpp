/*
 * Turns the value a host passes to SendData into the exact bytes to send. SendBytesOf chooses by
 * the variant's type: strings and byte arrays each have a helper, and every other type throws
 * TypeMismatch. Both helpers reject a value that has no element 0 with SubscriptOutOfRange, whose
 * message names what was passed.
 */
#include "send_bytes.h"

#include <quorvel/errors.h>

#include <QtEndian>

namespace quorvel::net {
namespace {

[[noreturn]] void ThrowNoElementZero(const QString& what)
{
    throw RuntimeError(err::SubscriptOutOfRange, QStringLiteral("Subscript out of range: %1 has no element 0").arg(what));
}

// Each UTF-16 code unit becomes two bytes, low byte first. "A" gives 41 00, and a character above
// U+FFFF gives its two surrogates, four bytes in all.
QByteArray BytesOfString(const QString& text)
{
    if (text.isEmpty())
        ThrowNoElementZero(QStringLiteral("the empty string"));
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data());
    return out;
}

// Once the check passes, every byte of the array is sent, including any at negative indices, not
// only those from index 0 upward.
QByteArray BytesOfArray(const ByteArray& array)
{
    // Index 0 must lie inside the array, whatever its lower bound.
    if (array.bytes.empty() || array.lowerBound > 0 || array.upperBound() < 0)
        ThrowNoElementZero(QStringLiteral("a byte array with indices %1 to %2").arg(array.lowerBound).arg(array.upperBound()));
    return QByteArray(reinterpret_cast<const char*>(array.bytes.data()), static_cast<qsizetype>(array.bytes.size()));
}

}  // namespace

QByteArray SendBytesOf(const Variant& data)
{
    switch (data.type()) {
    case VarType::String:
        return BytesOfString(data.toString());
    case VarType::ByteArray:
        return BytesOfArray(data.toBytes());
    default:
        throw RuntimeError(err::TypeMismatch,
                           QStringLiteral("Type mismatch: SendData takes a string or a byte array, not %1").arg(VarTypeName(data.type())));
    }
}

}  // namespace quorvel::net
