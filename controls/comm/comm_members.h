#pragma once

#include "comm_ids.h"

#include <frame/member_info.h>

#include <span>

namespace quorvel::comm {

// The dispatch interface _CtlComm in slot order, then the events of __CtlComm.
std::span<const frame::MemberInfo> CommMembers();

}  // namespace quorvel::comm
