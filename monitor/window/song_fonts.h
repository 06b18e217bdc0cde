#pragma once

namespace kestrin {

// The window's faces "宋体", "新宋体" and "SimSun" have no fontconfig alias on Linux and would
// fall back to a Hei face for Han characters; map them to the installed Song face instead.
// Call before the first widget is built.
void InstallSongSubstitutions();

} // namespace kestrin
