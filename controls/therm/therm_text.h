#pragma once

#include <QString>

namespace quorvel::therm {

// The line under the thermometer: whole degrees with the degree sign, or "error" off the scale.
QString ThermText(float value, float min, float max);

}  // namespace quorvel::therm
