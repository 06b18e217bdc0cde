#pragma once
// An SNMP value as the MIB's table gives it and the AgentX module sends it: no net-snmp and no
// monitor types, so it crosses into the module as it is.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrin::snmp {

using Oid = std::vector<uint32_t>;

// 1.3.6.1.2.1.33
const Oid& UpsMibOid();
// upsMIB.arcs...
Oid UpsMib(std::initializer_list<uint32_t> arcs);
// Lexicographic, as SNMP orders a walk.
bool OidLess(const Oid& a, const Oid& b);
bool OidStartsWith(const Oid& oid, const Oid& prefix);
std::string OidText(const Oid& oid);

enum class MibSyntax { Integer, Gauge, TimeTicks, OctetString, ObjectId };

struct MibValue {
    MibSyntax syntax = MibSyntax::Integer;
    int64_t number = 0;
    std::string text;
    Oid oid;

    bool operator==(const MibValue&) const = default;
};

struct MibBinding {
    Oid oid;  // with its instance
    MibValue value;
};

}  // namespace kestrin::snmp
