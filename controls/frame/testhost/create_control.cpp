/*
 * Test helpers that build a control from its registered name: the class row is found by that name,
 * the factory by the row's own name, and Start runs next; Create then either loads a property bag
 * or initialises the control as new.
 */
#include "create_control.h"

#include <frame/class_table.h>
#include <frame/control.h>
#include <frame/registry.h>

#include <gtest/gtest.h>

namespace quorvel::testhost {

IControl *CreateUnloaded(const QString &progId, IHostSite *site) {
    const frame::ClassRow *row = frame::FindClassByName(progId);
    // A lookup failure adds a non-fatal test failure and returns nullptr, so the calling test can
    // carry on.
    if (!row) {
        ADD_FAILURE() << "no class is registered as " << progId.toStdString();
        return nullptr;
    }
    const frame::Registration *reg = frame::FindRegistration(QLatin1String(row->name));
    if (!reg) {
        ADD_FAILURE() << row->name << " has no factory linked in";
        return nullptr;
    }
    frame::Control *control = reg->factory(*row, site);
    ErrorInfo error;
    // A failed Start is reported, but the control is still returned.
    EXPECT_TRUE(control->Start(&error)) << progId.toStdString() << ": error " << error.number;
    return control;
}

IControl *Create(const QString &progId, IHostSite *site, const IPropertyBag *bag) {
    IControl *control = CreateUnloaded(progId, site);
    if (!control) return nullptr;
    ErrorInfo error;
    // Without a bag the control starts from its defaults through InitNew instead of loading.
    const bool ok = bag ? control->Load(*bag, &error) : control->InitNew(&error);
    EXPECT_TRUE(ok) << progId.toStdString() << ": error " << error.number << " " << error.description.toStdString();
    return control;
}

}  // namespace quorvel::testhost
