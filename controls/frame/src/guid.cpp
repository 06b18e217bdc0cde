/*
 * Converts 128-bit class identities between braced hexadecimal text, a 16-byte binary layout and
 * the split data1/data2/data3/data4 fields. Text is read most significant byte first in each
 * group, while bytes() and fromBytes() store the first three fields low byte first, so the two
 * forms order the same value differently.
 */
#include <quorvel/guid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {
int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
}  // namespace

// Accepts the 36-character form with or without braces and surrounding blanks, hex digits in
// either case; each hex pair fills raw in text order.
std::optional<Guid> Guid::parse(QStringView text) {
    text = text.trimmed();
    if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.mid(1, 36);
    if (text.size() != 36) return std::nullopt;
    uint8_t raw[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        // Dashes must stand exactly between the groups, and any other character at these positions
        // rejects the text.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        raw[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    // "00112233-4455-6677-..." gives data1 0x00112233, data2 0x4455 and data3 0x6677.
    g.data1 = (uint32_t(raw[0]) << 24) | (uint32_t(raw[1]) << 16) | (uint32_t(raw[2]) << 8) | raw[3];
    g.data2 = static_cast<uint16_t>((raw[4] << 8) | raw[5]);
    g.data3 = static_cast<uint16_t>((raw[6] << 8) | raw[7]);
    std::memcpy(g.data4, raw + 8, 8);
    return g;
}

// Meant for identities written in the source; a malformed one stops the process at once rather
// than yielding a default.
Guid Guid::fromLiteral(const char *text) {
    auto g = parse(QString::fromLatin1(text));
    if (!g) {
        std::fprintf(stderr, "quorvel: malformed class identity literal %s\n", text);
        std::abort();
    }
    return *g;
}

QString Guid::toString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return QString::fromLatin1(buf);
}

// For "{00112233-4455-6677-8899-AABBCCDDEEFF}" this yields 33 22 11 00 55 44 77 66 88 99 AA BB CC
// DD EE FF, the order fromBytes reads back.
std::array<uint8_t, 16> Guid::bytes() const {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(data1 >> (8 * i));
    b[4] = static_cast<uint8_t>(data2);
    b[5] = static_cast<uint8_t>(data2 >> 8);
    b[6] = static_cast<uint8_t>(data3);
    b[7] = static_cast<uint8_t>(data3 >> 8);
    std::memcpy(b.data() + 8, data4, 8);
    return b;
}

Guid Guid::fromBytes(const uint8_t *s) {
    Guid g;
    g.data1 = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) | (uint32_t(s[3]) << 24);
    g.data2 = static_cast<uint16_t>(s[4] | (s[5] << 8));
    g.data3 = static_cast<uint16_t>(s[6] | (s[7] << 8));
    std::memcpy(g.data4, s + 8, 8);
    return g;
}

bool Guid::isNull() const { return *this == Guid{}; }

bool operator==(const Guid &a, const Guid &b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

}  // namespace quorvel
