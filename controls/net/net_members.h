#pragma once

#include <frame/member_info.h>

#include <span>

namespace quorvel::net {

// Dispatch ids of _CtlNet and event numbers of __CtlNet. Hosts may bind by id alone, so these
// never change; the members after SendData were added later and take the next free ids.
namespace netid {
inline constexpr DispId RemoteHost = 0x68030000;
inline constexpr DispId LocalPort = 0x68030001;
inline constexpr DispId RemoteHostIP = 0x68030002;
inline constexpr DispId State = 0x68030003;
inline constexpr DispId Listen = 0x60030006;
inline constexpr DispId SendData = 0x60030007;
inline constexpr DispId Connect = 0x60030008;
inline constexpr DispId Accept = 0x60030009;
inline constexpr DispId GetData = 0x6003000A;
inline constexpr DispId Close = 0x6003000B;

inline constexpr DispId ErrorEvent = 1;
inline constexpr DispId DataArrival = 2;
inline constexpr DispId ConnectionRequest = 3;
}  // namespace netid

// The members of CtlNet in slot order, with the help texts of the type library.
std::span<const frame::MemberInfo> NetMembers();

}  // namespace quorvel::net
