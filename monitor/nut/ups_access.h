#pragma once

#include <array>
#include <cstdint>

#include "protocol/frame.h"

namespace kestrin::nut {

// What the server may see of the monitor: a copy of the last decoded values and flags,
// taken fresh for every query so a reply never mixes two frames.
struct UpsReadings {
  bool commOk = false;
  int32_t BV = 0;  // battery voltage, volts
  int32_t BI = 0;  // battery charge rate, percent
  std::array<int32_t, 3> Vi{};  // input voltage A, B, C
  std::array<int32_t, 3> Vo{};  // output voltage A, B, C
  std::array<int32_t, 3> Io{};  // output load A, B, C, percent
  std::array<int32_t, 3> Fi{};  // input frequency A, B, C
  std::array<int32_t, 3> Fo{};  // output frequency A, B, C
  int32_t battAh = 0;
  int32_t upsKva = 0;
  bool inputOk = false;
  bool outOk = false;
  bool battOk = false;
  bool loadOk = false;
  bool tempOk = false;
  bool isBypass = false;
  bool upsOff = false;
  int32_t battCharge = 0;  // percent, as the UPS reports it
  // Which readings the source supplied; a NUT server upstream may lack some, and those are
  // left out rather than served as a zero nobody measured.
  uint32_t present = kFrameReadings;
  // The monitor's own host shutdown policy is taking this host down: clients see FSD.
  bool forcedShutdown = false;

  bool Has(ReadingId id) const { return (present & ReadingBit(id)) != 0; }
};

// The three operator requests, the same ones the window's buttons set; the poll sends them in
// its own fixed order, so the server never writes to the serial port itself.
enum class UpsRequest { Silence, Shutdown, PowerOn };

class UpsAccess {
 public:
  virtual ~UpsAccess() = default;
  virtual UpsReadings Readings() const = 0;
  virtual void Request(UpsRequest request) = 0;
};

}  // namespace kestrin::nut
