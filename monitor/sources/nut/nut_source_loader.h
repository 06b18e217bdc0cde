#pragma once
// The NUT client lives in a module of its own, loaded only when --nut asks for it, so that a
// monitor on a serial line maps no network or TLS library.
#include <memory>
#include <string>

#include "core/reading_source.h"
#include "nut_settings.h"

namespace kestrin::nutsource {

// Null, with the reason in `error`, when the module is missing or is not Kestrin's.
std::unique_ptr<ReadingSource> LoadNutSource(const NutSettings& settings, std::string* error);

}  // namespace kestrin::nutsource
