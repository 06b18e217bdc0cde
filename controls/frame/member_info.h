#pragma once

#include <quorvel/com.h>

#include <span>

namespace quorvel::frame {

enum class MemberKind { Get, Put, Method, Event };

struct ParamInfo {
    const char *name;
    const char *type;  // "Single", "Integer", "Long", "Boolean", "String", "Variant", "Byte", record names
    bool byRef = false;
};

// One row of a class's member description, in slot order (get before put).
struct MemberInfo {
    const char *name;
    DispId dispid;
    MemberKind kind;
    const char *type;  // result or property type; "" for none
    std::span<const ParamInfo> params;
    const char *help;
};

const char *MemberKindName(MemberKind kind);  // "get", "put", "method", "event"

}  // namespace quorvel::frame
