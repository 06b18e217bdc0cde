#include "comm_members.h"

namespace quorvel::comm {
namespace {

using frame::MemberInfo;
using frame::MemberKind;
using frame::ParamInfo;

constexpr ParamInfo kStartCommParams[] = {{"PortNum", "Integer", true}};
constexpr ParamInfo kStartCommPathParams[] = {{"Path", "String", false}};
constexpr ParamInfo kErrorParams[] = {{"Str", "String", true}};

// StartCommPath comes after every earlier slot, so hosts bound to the earlier ones by slot or id
// keep working. Only the TCP link's members carry help texts in the type library.
const MemberInfo kMembers[] = {
    {"Data", commid::Data, MemberKind::Get, "TypSample17", {}, ""},
    {"ShutDown", commid::ShutDown, MemberKind::Method, "", {}, ""},
    {"XiaoYin", commid::XiaoYin, MemberKind::Method, "Object", {}, ""},
    {"StartComm", commid::StartComm, MemberKind::Method, "Object", kStartCommParams, ""},
    {"CloseComm", commid::CloseComm, MemberKind::Method, "Object", {}, ""},
    {"TheData", commid::TheData, MemberKind::Get, "Variant", {}, ""},
    {"TheData", commid::TheData, MemberKind::Put, "Variant", {}, ""},
    {"StartCommPath", commid::StartCommPath, MemberKind::Method, "Object", kStartCommPathParams, ""},
    {"DataReady", commid::DataReady, MemberKind::Event, "", {}, ""},
    {"CommStateChanged", commid::CommStateChanged, MemberKind::Event, "", {}, ""},
    {"Error", commid::ErrorEvent, MemberKind::Event, "", kErrorParams, ""},
};

}  // namespace

std::span<const frame::MemberInfo> CommMembers()
{
    return kMembers;
}

}  // namespace quorvel::comm
