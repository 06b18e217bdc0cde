/*
 * Checks SendBytesOf, which turns a Variant into the raw bytes to send. Strings yield their UTF-16
 * code units, low byte first, and byte arrays yield every element. Any other kind, or a string or
 * array with no element at index 0, raises a RuntimeError, and the second test checks which error
 * number it carries.
 */
#include "send_bytes.h"

#include <quorvel/errors.h>

#include <gtest/gtest.h>

#include <vector>

using quorvel::ByteArray;
using quorvel::RuntimeError;
using quorvel::Variant;
using quorvel::net::SendBytesOf;
namespace err = quorvel::err;

namespace {

// Builds the expected bytes from ints; the cast to char keeps values such as 0xFF as a single byte
// without writing char literals.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(SendBytesOf, TurnsStringsAndByteArraysIntoEveryByte)
{
    struct Case {
        const char* name;
        Variant data;
        QByteArray expected;
    };
    // "AB" gives 41 00 42 00, and a character beyond the basic plane gives its two surrogate
    // units, each low byte first. A byte array passes through whole whatever its lower bound,
    // since the array from -1 over three elements still holds index 0.
    const std::vector<Case> cases{
        {"two ASCII characters", Variant::Str("AB"), Bytes({0x41, 0x00, 0x42, 0x00})},
        {"a Latin-1 character", Variant::Str(QStringLiteral("\u00e9")), Bytes({0xE9, 0x00})},
        {"a Han character", Variant::Str(QStringLiteral("\u4e2d")), Bytes({0x2D, 0x4E})},
        {"a character outside the basic plane", Variant::Str(QString::fromUcs4(U"\U0001F600", 1)),
         Bytes({0x3D, 0xD8, 0x00, 0xDE})},
        {"a byte array from 0", Variant::Bytes(ByteArray{0, {1, 2, 3, 4, 0xFF}}), Bytes({1, 2, 3, 4, 0xFF})},
        {"a byte array holding a zero byte", Variant::Bytes(ByteArray{0, {0}}), Bytes({0})},
        {"a byte array from -1", Variant::Bytes(ByteArray{-1, {7, 8, 9}}), Bytes({7, 8, 9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the hex spellings, with bytes spaced apart, makes a mismatch print readably.
        EXPECT_EQ(SendBytesOf(c.data).toHex(' '), c.expected.toHex(' '));
    }
}

TEST(SendBytesOf, RefusesValuesWithoutElementZeroOrOfAnotherKind)
{
    struct Case {
        const char* name;
        Variant data;
        int32_t number;
    };
    // Each case either has no element at index 0 or is neither a string nor a byte array: the
    // array from 1 starts past 0, and the two elements from -3 end at -2.
    const std::vector<Case> cases{
        {"the empty string", Variant::Str(""), err::SubscriptOutOfRange},
        {"an empty byte array", Variant::Bytes(ByteArray{0, {}}), err::SubscriptOutOfRange},
        {"a byte array from 1", Variant::Bytes(ByteArray{1, {1, 2, 3, 4, 5}}), err::SubscriptOutOfRange},
        {"a byte array from -3 to -2", Variant::Bytes(ByteArray{-3, {1, 2}}), err::SubscriptOutOfRange},
        {"Empty", Variant(), err::TypeMismatch},
        {"a 32-bit integer", Variant::I4(65), err::TypeMismatch},
        {"a double", Variant::R8(1.5), err::TypeMismatch},
        {"a Boolean", Variant::Bool(true), err::TypeMismatch},
        {"Nothing", Variant::Nothing(), err::TypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only RuntimeError is caught, so a case that throws any other type fails the whole test,
        // and ADD_FAILURE marks a case that returned normally.
        try {
            SendBytesOf(c.data);
            ADD_FAILURE() << "accepted";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
        }
    }
}

}  // namespace
