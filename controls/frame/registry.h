#pragma once

#include "class_table.h"
#include "member_info.h"

#include <atomic>
#include <span>

namespace quorvel::frame {

class Control;
using ControlFactory = Control *(*)(const ClassRow &row, IHostSite *site);

struct Registration {
    const char *name;
    ControlFactory factory;
    std::span<const MemberInfo> members;
};

// Called from a static initializer in each control's own source file (see the
// macro below), so adding a control edits no shared file.
bool RegisterControl(const char *className, ControlFactory factory, std::span<const MemberInfo> members);
const Registration *FindRegistration(const QString &className);  // exact class name
std::span<const Registration> Registrations();

// Objects alive in this module (controls and class factories), for DllCanUnloadNow.
std::atomic<int> &LiveObjects();

}  // namespace quorvel::frame

// In the control's .cpp: QUORVEL_REGISTER_CONTROL(CtlLCD, kLcdMembers);
// The class name must be a row of the class table; the class needs a constructor
// (const ClassRow &, IHostSite *).
#define QUORVEL_REGISTER_CONTROL(Type, members)                                                             \
    [[maybe_unused]] static const bool quorvel_registered_##Type = ::quorvel::frame::RegisterControl(       \
        #Type,                                                                                              \
        [](const ::quorvel::frame::ClassRow &row, ::quorvel::IHostSite *site) -> ::quorvel::frame::Control * { \
            return new Type(row, site);                                                                     \
        },                                                                                                  \
        members)
