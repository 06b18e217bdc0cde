#pragma once
// A history row from the core as it stands after a refresh.
#include <cstdint>

#include "history_row.h"

namespace kestrin {
class MonitorCore;
}

namespace kestrin::history {

HistoryRow RowFromCore(const MonitorCore& core, int64_t timeMs);

}  // namespace kestrin::history
