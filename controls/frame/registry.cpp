/*
 * Keeps a table of control classes for the whole process, filled by static initialisers in each
 * control's source file and searched by exact name. It also holds the count of live objects.
 */
#include "registry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorvel::frame {

namespace {
std::vector<Registration> &Table() {
    // A function-local static is built on first use, so registrations from other files' static
    // initialisers find it ready whatever their order.
    static std::vector<Registration> table;
    return table;
}
}  // namespace

bool RegisterControl(const char *className, ControlFactory factory, std::span<const MemberInfo> members) {
    for (const Registration &r : Table()) {
        if (QLatin1String(r.name) == QLatin1String(className)) {
            // Two factories for one class would make creation depend on link order.
            std::fprintf(stderr, "quorvel: class %s registered twice\n", className);
            // Aborting at startup makes a duplicate class fail at once instead of picking one
            // factory silently.
            std::abort();
        }
    }
    Table().push_back({className, factory, members});
    return true;
}

const Registration *FindRegistration(const QString &className) {
    for (const Registration &r : Table())
        if (className == QLatin1String(r.name)) return &r;
    return nullptr;
}

std::span<const Registration> Registrations() { return Table(); }

std::atomic<int> &LiveObjects() {
    static std::atomic<int> count{0};
    return count;
}

const char *MemberKindName(MemberKind kind) {
    switch (kind) {
    case MemberKind::Get: return "get";
    case MemberKind::Put: return "put";
    case MemberKind::Method: return "method";
    case MemberKind::Event: return "event";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

}  // namespace quorvel::frame
