#pragma once
// Settings files: `key = value` lines whose keys are the long flags without their dashes, so
// every flag of the one table is a setting too, with the same checks of its value.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "options.h"

namespace kestrin {

// Larger than any settings file a person writes; stops a device or a wrong file from being
// read without end.
constexpr size_t kLargestConfigFile = 1 << 20;

// The settings in `text`; on failure "FILE:LINE: what is wrong; what is accepted".
std::variant<Options, std::string> ParseConfigText(std::string_view text, const std::string& fileName);
std::variant<Options, std::string> ReadConfigFile(const std::string& path);

// $XDG_CONFIG_HOME/kestrin/kestrin.conf, or ~/.config/kestrin/kestrin.conf; empty when neither
// variable gives an absolute folder.
std::string UserConfigPath();

// Reads the file named by --config, or else the user's file when `userFileToo` and it exists,
// and fills in what the command line left out. Afterwards --config names the file read.
// Answers the error that must stop the program, or nothing.
std::optional<std::string> ApplyConfigFile(Options& commandLine, bool userFileToo);

// A settings file listing every key, commented out, with its default and its help.
std::string ExampleConfig();

}  // namespace kestrin
