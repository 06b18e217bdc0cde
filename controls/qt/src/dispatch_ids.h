/*
 * Fixed dispatch ids, grouped by control, that the typed widget members pass to getMember,
 * putMember and callMember. Each namespace is one control's own interface, so equal numbers in
 * different namespaces do not clash: lcd::Value and percent::Mode are both 0x68030000. Property
 * ids and method ids sit in separate blocks, and events are numbered from 1 within their event
 * interface.
 */
#pragma once

// The dispatch ids the widgets bind to. They are the controls' binary interface and never change;
// the widgets test holds each one against the member of the same name in the type library.
namespace quorvel::widgets::ids {

namespace lcd {
// Also used by QuorvelLcd2, which inherits QuorvelLcd's accessors.
inline constexpr int Value = 0x68030000;
}
namespace percent {
inline constexpr int Mode = 0x68030000;
inline constexpr int Value = 0x68030001;
}
namespace therm {
inline constexpr int Min = 0x68030000;
inline constexpr int Max = 0x68030001;
inline constexpr int Value = 0x68030002;
inline constexpr int Caption = 0x68030003;
}
namespace angular {
inline constexpr int Ang2 = 0x68030000;
inline constexpr int Ang1 = 0x68030001;
inline constexpr int AngPic = 0x68030002;
inline constexpr int Caption2 = 0x68030003;
inline constexpr int Caption = 0x68030004;
inline constexpr int AlarmHigh = 0x68030005;
inline constexpr int AlarmLow = 0x68030006;
inline constexpr int Min = 0x68030007;
inline constexpr int Max = 0x68030008;
inline constexpr int Value = 0x68030009;
}
namespace plot {
inline constexpr int Plot = 0x60030000;
inline constexpr int Cls = 0x60030003;
}
namespace comm {
inline constexpr int TheData = 0x68030000;
inline constexpr int Data = 0x68030001;
inline constexpr int ShutDown = 0x60030007;
inline constexpr int XiaoYin = 0x60030008;
inline constexpr int StartComm = 0x60030009;
inline constexpr int CloseComm = 0x6003000A;
inline constexpr int StartCommPath = 0x6003000B;
// Event ids that QuorvelComm::dispatchEvent matches against the dispid the control raises.
inline constexpr int DataReady = 1;
inline constexpr int CommStateChanged = 2;
inline constexpr int Error = 3;
}
namespace net {
inline constexpr int RemoteHost = 0x68030000;
inline constexpr int LocalPort = 0x68030001;
inline constexpr int RemoteHostIP = 0x68030002;
inline constexpr int State = 0x68030003;
inline constexpr int Listen = 0x60030006;
inline constexpr int SendData = 0x60030007;
inline constexpr int Connect = 0x60030008;
inline constexpr int Accept = 0x60030009;
inline constexpr int GetData = 0x6003000A;
inline constexpr int Close = 0x6003000B;
// These repeat CtlComm's event numbers 1 to 3, but they only reach QuorvelNet::dispatchEvent, so
// the two never meet.
inline constexpr int Error = 1;
inline constexpr int DataArrival = 2;
inline constexpr int ConnectionRequest = 3;
}

}  // namespace quorvel::widgets::ids
