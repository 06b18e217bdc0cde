#pragma once

namespace quorvel::frame {

// The controls' captions name the Song faces "宋体" and "新宋体", which no Linux font
// configuration knows; without a substitution the host's sans face stands in and wide texts
// such as "120℃" no longer fit their labels. A host that chose its own substitution keeps it.
void EnsureSongFaces();

}  // namespace quorvel::frame
