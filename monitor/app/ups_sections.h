#pragma once
// Several UPSes in one process: which keys a `[ups NAME]` section of the settings file takes,
// and the settings of each UPS once the keys outside any section are filled in as defaults.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options.h"

namespace kestrin {

// What one UPS is, how it is read, and what the host shutdown policy judges it by.
bool IsUpsKey(std::string_view flag);
// Where a UPS's readings come from; a section must name one of its own.
bool IsSourceKey(std::string_view flag);
// "port, simulate, ...": the keys a section takes, for messages.
std::string UpsKeyList();

struct UpsSettings {
    std::string name;
    Options options;  // the UPS's keys over the process's; --ups-name is the name
};

// One UPS for a settings file without sections (or none at all), exactly as the options say;
// one per section otherwise. Refuses, naming the file, the line and the section, what only
// shows once the defaults are in: a poll period too short for a serial line, a source given on
// the command line for a file of sections, more healthy supplies asked for than there are.
std::variant<std::vector<UpsSettings>, std::string> UpsList(const Options& options);

// --min-supplies, default 1; --power-value of one UPS, default 1.
int MinSupplies(const Options& options);
int PowerValue(const Options& upsOptions);

}  // namespace kestrin
