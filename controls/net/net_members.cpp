/*
 * Describes every member of the network control for its type library: each property, method and
 * event with its dispatch id, kind, type, parameters and help text. NetMembers hands out the whole
 * table as a span in slot order, and the control's registration passes it along with the class. A
 * property that can be both read and set appears twice under the same id, once as Get and once as
 * Put. Ids and slot order are separate, so rows need not follow their id values.
 */
#include "net_members.h"

namespace quorvel::net {
namespace {

using frame::MemberInfo;
using frame::MemberKind;
using frame::ParamInfo;

constexpr ParamInfo kSendDataParams[] = {{"Data", "Variant"}};
constexpr ParamInfo kConnectParams[] = {{"RemotePort", "Long"}};
constexpr ParamInfo kAcceptParams[] = {{"requestID", "Long"}};
// The third field is set only on Description and CancelDisplay. Those are the two values
// CtlNet::OnSocketError reads back from its arguments after raising Error, so a host's handler can
// change them.
constexpr ParamInfo kErrorParams[] = {
    {"Number", "Integer"},        {"Description", "String", true}, {"Scode", "Long"},
    {"Source", "String"},         {"HelpFile", "String"},          {"HelpContext", "Long"},
    {"CancelDisplay", "Boolean", true},
};
constexpr ParamInfo kDataArrivalParams[] = {{"bytesTotal", "Long"}};
constexpr ParamInfo kConnectionRequestParams[] = {{"requestID", "Long"}};

const MemberInfo kMembers[] = {
    {"RemoteHostIP", netid::RemoteHostIP, MemberKind::Get, "String", {}, "返回远程主机 IP 地址"},
    {"LocalPort", netid::LocalPort, MemberKind::Get, "Long", {}, "返回/设置本地计算机上要使用的端口"},
    {"LocalPort", netid::LocalPort, MemberKind::Put, "Long", {}, "返回/设置本地计算机上要使用的端口"},
    {"Listen", netid::Listen, MemberKind::Method, "", {}, "输入的连接请求的侦听"},
    {"SendData", netid::SendData, MemberKind::Method, "", kSendDataParams, "发送数据到远程计算机"},
    {"RemoteHost", netid::RemoteHost, MemberKind::Get, "String", {}, "返回/设置用于标识远程计算机的名称"},
    {"RemoteHost", netid::RemoteHost, MemberKind::Put, "String", {}, "返回/设置用于标识远程计算机的名称"},
    {"Connect", netid::Connect, MemberKind::Method, "", kConnectParams, "连接到远程计算机"},
    {"Accept", netid::Accept, MemberKind::Method, "", kAcceptParams, "接受输入的连接请求"},
    {"GetData", netid::GetData, MemberKind::Method, "Byte()", {}, "取出已到达的全部数据"},
    {"Close", netid::Close, MemberKind::Method, "", {}, "关闭连接或侦听"},
    {"State", netid::State, MemberKind::Get, "Long", {}, "返回连接的状态"},
    {"Error", netid::ErrorEvent, MemberKind::Event, "", kErrorParams, "出现错误"},
    {"DataArrival", netid::DataArrival, MemberKind::Event, "", kDataArrivalParams, "当数据从远程计算机到达时出现"},
    {"ConnectionRequest", netid::ConnectionRequest, MemberKind::Event, "", kConnectionRequestParams,
     "当远程客户端试图连接时出现"},
};

}  // namespace

// The span covers all 15 rows: 12 for properties and methods, then 3 for events.
std::span<const frame::MemberInfo> NetMembers()
{
    return kMembers;
}

}  // namespace quorvel::net
