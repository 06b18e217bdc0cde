#pragma once

#include "core/ups_snapshot.h"
#include "ups_access.h"

namespace kestrin::nut {

using NutSnapshot = kestrin::UpsSnapshot;

}  // namespace kestrin::nut
