#pragma once

// What a readout's digit cells show, read from the control's own element description through
// the binary interface only, so the same checks work on a control inside the shared library.

#include <quorvel/com.h>

#include <QString>

namespace quorvel::readouttest {

// What digit cells 0..count-1 show, one character each: the digit, "." for the point picture.
QString Cells(IControl *control, int count);

}  // namespace quorvel::readouttest
