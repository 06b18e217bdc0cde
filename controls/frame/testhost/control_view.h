#pragma once

// What a control shows, read through the binary interface only (its own element description
// and its widget), so the same checks work on a control inside the shared library.

#include <quorvel/com.h>

#include <QImage>
#include <QJsonObject>
#include <QString>

namespace quorvel::testhost {

// The description of one element, "Image2" with index 3 for Image2(3); empty if absent.
// An element outside a control array has no index, hence the default.
QJsonObject Element(IControl *control, const QString &name, int index = -1);

// The surface as a host shows it, painted offscreen.
QImage Render(IControl *control);

// Renders and writes a PNG under the build tree's test output; fileName may name a subfolder
// ("readouts/ctl_lcd.png"). Returns the path written.
QString SavePng(IControl *control, const QString &fileName);

}  // namespace quorvel::testhost
