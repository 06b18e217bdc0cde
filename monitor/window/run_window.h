#pragma once

#include "app/headless.h"

namespace kestrin {

class Options;

// A window can be shown: an X or Wayland display, or a platform chosen explicitly.
bool DisplayAvailable();

// Runs the monitor with its window until it is closed; returns the exit code. Creates the
// application object itself, so call it before any other Qt application exists.
// With several UPSes (a settings file of [ups NAME] sections) the window opens on their
// overview and `several` hangs the features off all of them; with one, `attach` as always.
int RunWindow(int& argc, char** argv, const Options& options, const AttachHook& attach = {},
              const RoomAttachHook& several = {});

} // namespace kestrin
