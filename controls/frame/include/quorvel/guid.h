#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel {

// A class or interface identity. Its binary form is the platform's standard
// layout: data1..data3 little-endian, then the eight bytes of data4 as they are.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // Accepts "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with or without braces, any case.
    static std::optional<Guid> parse(QStringView text);
    // For literals in tables: a malformed literal is a programming error and aborts.
    static Guid fromLiteral(const char *text);

    QString toString() const;  // upper case, with braces
    std::array<uint8_t, 16> bytes() const;
    static Guid fromBytes(const uint8_t *sixteen);
    bool isNull() const;

    friend bool operator==(const Guid &a, const Guid &b);
};

}  // namespace quorvel
