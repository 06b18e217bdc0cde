#pragma once
// A computer fed by several UPSes, the way NUT's upsmon counts it: each UPS feeds some of the
// computer's power supplies (its power value; 0 for a UPS that is only watched), and the host
// goes down when the power value of the UPSes still healthy drops below the supplies it needs.
// A UPS counts as lost once its own policy judges it critical (low battery, time on battery,
// contact lost after being on battery) and its grace has run out.
#include <string>
#include <vector>

#include "host_shutdown_policy.h"

namespace kestrin::policy {

struct SupplyVerdict {
    enum class Kind { Healthy, Lost, OnlyWatched };
    std::string name;
    int powerValue = 1;
    Kind kind = Kind::Healthy;
    Critical reason = Critical::None;  // with Lost
};

struct SuppliesCall {
    bool runNow = false;      // the host shutdown runs now, and not again this episode
    bool alreadyRan = false;  // below the minimum, and the shutdown already ran
    int healthy = 0;          // the power value still healthy
    std::string why;          // with runNow: which UPSes were lost, and why, for the operator
};

class Supplies {
public:
    explicit Supplies(int minSupplies) : min_(minSupplies) {}

    // Judges the UPSes as they stand. The shutdown runs once per episode: the episode ends
    // when the healthy power value is back at the minimum (mains returned to enough UPSes).
    SuppliesCall Judge(const std::vector<SupplyVerdict>& verdicts);
    // Only ends the episode when enough supplies are healthy again, as seen between the moments
    // a UPS turns critical (a UPS whose mains came back).
    void Recount(const std::vector<SupplyVerdict>& verdicts);
    int MinSupplies() const { return min_; }

private:
    int min_;
    bool ran_ = false;
};

}  // namespace kestrin::policy
