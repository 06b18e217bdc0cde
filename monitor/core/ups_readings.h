#pragma once
// What every face of the monitor (the NUT server, the HTTP face, the SNMP subagent, the
// policy's status words) may see of one UPS: a plain copy of the last decoded values and
// flags, so that a reply never mixes two frames and no face reaches into the core.
#include <array>
#include <cstdint>
#include <string>

#include "protocol/frame.h"

namespace kestrin {

struct UpsStatus;

// Who the UPS is: the serial frame carries none of this, so it comes from the settings.
// Empty fields are unknown and left out by every face.
struct UpsIdentity {
    std::string name = "ups";
    std::string mfr;
    std::string model;
    std::string serial;
    std::string location;
};

struct UpsReadings {
    bool commOk = false;
    int32_t BV = 0;               // battery voltage, volts
    int32_t BI = 0;               // battery charge rate, percent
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
    UpsIdentity identity;
    // When the readings were taken (UTC, ms); 0 before the first reading.
    int64_t readAtMs = 0;
    // Since the monitor started: a battery's owner counts these.
    uint32_t transfersToBattery = 0;
    double secondsOnBattery = 0;
    // What the host shutdown policy will do, and when, as the window's status bar says it;
    // empty when no policy is configured.
    std::string policy;

    bool Has(ReadingId id) const { return (present & ReadingBit(id)) != 0; }
};

// The monitor's status flags in the faces' terms.
void CopyStatusFlags(const UpsStatus& status, UpsReadings& readings);

// The three operator requests, the same ones the window's buttons set; the poll sends them in
// its own fixed order, so no face ever writes to the UPS itself.
enum class UpsRequest { Silence, Shutdown, PowerOn };

class UpsAccess {
public:
    virtual ~UpsAccess() = default;
    virtual UpsReadings Readings() const = 0;
    virtual void Request(UpsRequest request) = 0;
};

}  // namespace kestrin
