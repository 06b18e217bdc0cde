#pragma once
// The power-race flag: the host shutdown policy leaves it behind when it shuts the host down,
// and the last step of the power-off sends the UPS its shutdown byte only when it finds it.
// It holds a fixed text, the boot it was written in and when, so that neither a file of someone
// else's, nor one left over from an earlier boot, nor one from a shutdown that left the host up
// can switch the UPS off. Whoever could write the file, or the folder it is in, could plant one:
// a flag is trusted only when nobody but root or the monitor's user could have written it.
#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/service_user.h"

namespace kestrin::policy {

enum class FlagState { Valid, Absent, Foreign, Stale, Unreadable, Unsafe };

// How long a flag stays good after it was written: a power-off that the policy started is over
// well within it. Past it the host evidently stayed up, and a later power-off of this boot, by
// hand, must not switch the UPS off.
constexpr std::chrono::seconds kFlagLifetime{10 * 60};

// This boot's identity (the kernel's random boot id); empty when it cannot be read.
std::string CurrentBootId();
// Time since boot, counting suspended time, so it orders events across the whole boot.
std::chrono::seconds SinceBoot();
// A flag written at `writtenAt` (time since boot); without it, now.
std::string FlagContent(const std::string& bootId, std::chrono::seconds writtenAt);
std::string FlagContent(const std::string& bootId);

// Where the flag lives: the configured path, else $STATE_DIRECTORY/killpower; empty (no power
// race) when neither is set or the setting is "none".
std::string FlagPath(const std::string& configured);

struct FlagCheck {
    std::string bootId;
    std::chrono::seconds now{0};  // since boot
    std::vector<uid_t> owners;    // who may own the flag
};
// This boot, now, and the owners a flag may have: root, the user running the check, and the
// service's user when it exists.
FlagCheck ThisBootsCheck();

FlagState CheckFlag(const std::string& path, const FlagCheck& check, std::string* detail);
// The same against this boot, now, with the default owners.
FlagState CheckFlag(const std::string& path, const std::string& bootId, std::string* detail);
// Written whole or not at all; a file there that is not a flag of ours is left alone.
bool WriteFlag(const std::string& path, const std::string& bootId, std::string* error);
// Removes the flag if it is ours (of any boot); true when none of ours is left.
bool RemoveFlag(const std::string& path, std::string* error);

}  // namespace kestrin::policy
