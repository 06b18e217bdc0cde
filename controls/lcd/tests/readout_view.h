#pragma once

// What a readout shows, read from the control's own element description through the binary
// interface only, so the same checks work on a control inside the shared library.

#include <quorvel/com.h>

#include <QJsonObject>
#include <QString>

namespace quorvel::readouttest {

// The description of one element, "Image2" with index 3 for Image2(3); empty if absent.
QJsonObject Element(IControl *control, const QString &name, int index = -1);

// What digit cells 0..count-1 show, one character each: the digit, "." for the point picture.
QString Cells(IControl *control, int count);

// Renders the control's surface and writes it as a PNG under the build tree; returns the path.
QString SavePng(IControl *control, const QString &fileName);

}  // namespace quorvel::readouttest
