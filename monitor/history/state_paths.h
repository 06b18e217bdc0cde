#pragma once
// Where the monitor keeps what it records when no flag names a file: the service manager's
// folders under a service, else the user's state folder.
#include <string>

namespace kestrin::history {

// $LOGS_DIRECTORY/events.log, else $XDG_STATE_HOME/kestrin/events.log (~/.local/state when unset).
std::string DefaultEventLogPath();
// $STATE_DIRECTORY/history.sqlite, else $XDG_STATE_HOME/kestrin/history.sqlite.
std::string DefaultHistoryPath();

// Creates the folder that holds `file` and its parents; false with the reason.
bool MakeParentFolders(const std::string& file, std::string& error);

}  // namespace kestrin::history
