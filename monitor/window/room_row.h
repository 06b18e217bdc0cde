#pragma once
// What the window's overview of a room shows of each UPS, worked out from the UPS's published
// readings in the same words the dashboard's overview and the API use: name, status words (or
// communication lost), the most loaded phase, the battery charge, and whether it is in trouble.
#include <optional>
#include <string>
#include <vector>

#include "core/ups_readings.h"

namespace kestrin {

struct RoomRow {
    std::string name;
    bool communicating = false;
    std::string status;  // "OL", "OB LB", ...; empty while out of contact
    std::string alarm;   // ups.alarm's text; empty when none
    // Left out while nobody measured it, as the API leaves it out.
    std::optional<double> load;    // percent, the most loaded output phase
    std::optional<double> charge;  // percent
    // Out of contact, an alarm, off the mains or a low battery: the operator should look.
    bool trouble = false;

    bool operator==(const RoomRow&) const = default;
};

RoomRow RoomRowOf(const UpsReadings& readings);

// The state column: "communication lost", or the status words and any alarm after them.
std::string RoomStateText(const RoomRow& row);
// "37 %", or empty when not measured.
std::string PercentText(const std::optional<double>& value);

// The window's title over the overview and over a chosen UPS: how many UPSes are in trouble
// stays in view wherever the operator is.
std::string RoomTitle(const std::vector<RoomRow>& rows, const std::string& shown = {});

}  // namespace kestrin
