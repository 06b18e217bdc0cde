#pragma once
// The power-race flag: the host shutdown policy leaves it behind when it shuts the host down,
// and the last step of the power-off sends the UPS its shutdown byte only when it finds it.
// It holds a fixed text and the boot it was written in, so that neither a file of someone
// else's nor one left over from an earlier boot can switch the UPS off.
#include <string>

namespace kestrin::policy {

enum class FlagState { Valid, Absent, Foreign, Stale, Unreadable };

// This boot's identity (the kernel's random boot id); empty when it cannot be read.
std::string CurrentBootId();
std::string FlagContent(const std::string& bootId);

// Where the flag lives: the configured path, else $STATE_DIRECTORY/killpower; empty (no power
// race) when neither is set or the setting is "none".
std::string FlagPath(const std::string& configured);

FlagState CheckFlag(const std::string& path, const std::string& bootId, std::string* detail);
// Written whole or not at all; a file there that is not a flag of ours is left alone.
bool WriteFlag(const std::string& path, const std::string& bootId, std::string* error);
// Removes the flag if it is ours (of any boot); true when none of ours is left.
bool RemoveFlag(const std::string& path, std::string* error);

}  // namespace kestrin::policy
