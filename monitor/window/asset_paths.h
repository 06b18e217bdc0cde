#pragma once

#include <QString>

namespace kestrin {

// Where the program finds its diagram pictures and the control library when no flag names
// them: beside the program in a build tree, or under the installation prefix.
QString DefaultPicturesDir();
QString DefaultLibraryPath();

} // namespace kestrin
