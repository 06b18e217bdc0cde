#pragma once

// Creating a control in-process the way a host does, for the controls' own tests.

#include <quorvel/com.h>

#include <QString>

namespace quorvel::testhost {

// By programmatic name ("Lumiq.CtlLCD"): the class factory's Initialize and first Resize,
// then InitNew, or Load when a store is given. Fails the calling test on any error.
IControl *Create(const QString &progId, IHostSite *site, const IPropertyBag *bag = nullptr);

// The same, stopping after the first Resize: for tests of InitNew or Load themselves.
IControl *CreateUnloaded(const QString &progId, IHostSite *site);

}  // namespace quorvel::testhost
