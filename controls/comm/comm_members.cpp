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
// keep working.
const MemberInfo kMembers[] = {
    {"Data", commid::Data, MemberKind::Get, "TypSample17", {}, "最近一帧的十七个读数"},
    {"ShutDown", commid::ShutDown, MemberKind::Method, "", {}, "关闭 UPS"},
    {"XiaoYin", commid::XiaoYin, MemberKind::Method, "Object", {}, "UPS 消音"},
    {"StartComm", commid::StartComm, MemberKind::Method, "Object", kStartCommParams, "打开串口并开始查询"},
    {"CloseComm", commid::CloseComm, MemberKind::Method, "Object", {}, "关闭串口"},
    {"TheData", commid::TheData, MemberKind::Get, "Variant", {}, "保存的数据"},
    {"TheData", commid::TheData, MemberKind::Put, "Variant", {}, "保存的数据"},
    {"StartCommPath", commid::StartCommPath, MemberKind::Method, "Object", kStartCommPathParams,
     "按设备路径打开串口并开始查询"},
    {"DataReady", commid::DataReady, MemberKind::Event, "", {}, "收到一帧有效数据"},
    {"CommStateChanged", commid::CommStateChanged, MemberKind::Event, "", {}, "通信状态改变"},
    {"Error", commid::ErrorEvent, MemberKind::Event, "", kErrorParams, "数据错误或串口启动错误"},
};

}  // namespace

std::span<const frame::MemberInfo> CommMembers()
{
    return kMembers;
}

}  // namespace quorvel::comm
