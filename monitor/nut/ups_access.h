#pragma once
// The server's names for the faces' shared view of the UPS.
#include "core/ups_readings.h"

namespace kestrin::nut {

using kestrin::UpsAccess;
using kestrin::UpsReadings;
using kestrin::UpsRequest;

}  // namespace kestrin::nut
