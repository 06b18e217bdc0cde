#pragma once

// Creating an instrument the way a host does, reading its elements' state from their own
// description, and rendering it.

#include <quorvel/com.h>

#include <QImage>
#include <QJsonObject>
#include <QString>

namespace quorvel::instrumenttest {

// By programmatic name: the class factory's Initialize and first Resize, then InitNew, or Load
// when a store is given. Fails the calling test on any error.
IControl *Create(const QString &progId, IHostSite *site, const IPropertyBag *bag = nullptr);

// Only the factory's part: for tests of InitNew and Load themselves.
IControl *CreateUnloaded(const QString &progId, IHostSite *site);

// The description of the element with this name; empty when there is none.
QJsonObject Element(IControl *control, const QString &name);

// The surface as a host shows it, painted offscreen.
QImage Render(IControl *control);

// Renders and writes a PNG under the build tree; returns the path.
QString SavePng(IControl *control, const QString &fileName);

}  // namespace quorvel::instrumenttest
