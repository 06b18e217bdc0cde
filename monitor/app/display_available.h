#pragma once

namespace kestrin {

// A window can be shown: an X or Wayland display, or a platform chosen explicitly. Plain Qt Core,
// so the program can decide before it loads anything of the window.
bool DisplayAvailable();

} // namespace kestrin
