#pragma once

#include <quorvel/com.h>

namespace quorvel::comm::commid {

// Part of the binary interface: hosts bind to these numbers.
constexpr DispId Data = 0x68030001;
constexpr DispId ShutDown = 0x60030007;
constexpr DispId XiaoYin = 0x60030008;
constexpr DispId StartComm = 0x60030009;
constexpr DispId CloseComm = 0x6003000A;
constexpr DispId TheData = 0x68030000;
constexpr DispId StartCommPath = 0x6003000B;

constexpr DispId DataReady = 1;
constexpr DispId CommStateChanged = 2;
constexpr DispId ErrorEvent = 3;

}  // namespace quorvel::comm::commid
