#pragma once

// Shared by the readouts' tests: creating an instance the way a host does, reading what the
// cells show from the elements' own description, and keeping a rendered picture.

#include <quorvel/com.h>
#include <test_host.h>

#include <QJsonObject>
#include <QString>

class QWidget;

namespace quorvel::readouttest {

// By programmatic name ("Lumiq.CtlLCD"): the class factory's Initialize and first Resize,
// then InitNew, or Load when a store is given. Fails the calling test on any error.
IControl *Create(const QString &progId, IHostSite *site, const IPropertyBag *bag = nullptr);

// The same, stopping after the first Resize: for tests of InitNew or Load themselves.
IControl *CreateUnloaded(const QString &progId, IHostSite *site);

// The description of one element, "Image2" with index 3 for Image2(3); empty if absent.
QJsonObject Element(IControl *control, const QString &name, int index = -1);

// What digit cells 0..count-1 show, one character each: the digit, "." for the point picture.
QString Cells(IControl *control, int count);

// Renders the control's surface and writes it as a PNG under the build tree; returns the path.
QString SavePng(IControl *control, const QString &fileName);

}  // namespace quorvel::readouttest
