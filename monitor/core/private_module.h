#pragma once
// The program's private modules (the TLS faces, the NUT client, the SNMP subagent): libraries it
// loads only when a flag asks for them, so that a monitor without that flag never maps their
// dependencies. Installed in lib/kestrin beside the program's bin; in a build tree, found where
// they were built.
#include <string>

namespace kestrin {

// The module's entry point, kept loaded for the life of the process. Null with `why` finishing
// the caller's sentence "... and it ": "is not installed", "did not load: REASON" or "is not
// Kestrin's module (no ENTRY)".
void* PrivateModuleEntry(const std::string& fileName, const char* buildDir, const char* entry, std::string* why);

}  // namespace kestrin
