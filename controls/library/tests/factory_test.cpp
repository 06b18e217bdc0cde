/*
 * Tests that a factory for a class with no registered control fails with CannotCreateObject and a
 * readable message. It also tests that the frame's Control base, through a subclass adding
 * nothing, answers interface queries from the class row and hides a runtime-invisible control once
 * the site switches user mode on.
 */
#include "class_factory.h"

#include <frame/control.h>
#include <frame/registry.h>
#include <test_host.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::frame;

namespace {

// Stands in for a class whose real control is not written yet.
class Stand : public Control {
public:
    Stand(const ClassRow &row, IHostSite *site) : Control(row, site) {}
};

TEST(ClassFactory, AClassWithoutARegisteredControlFailsClearly) {
    static const ClassRow unbuilt{"CtlUnbuilt", Guid::fromLiteral("{00000000-0000-0000-0000-0000000000AA}"), {}, {}, {}, {}, 0x20191, 30000, 15, 15};
    library::ClassFactory factory(unbuilt);
    testhost::TestSite site;
    // Preset to a non-null value to show that CreateInstance clears it on failure.
    IControl *out = reinterpret_cast<IControl *>(1);
    ErrorInfo error;
    EXPECT_FALSE(factory.CreateInstance(&site, &out, &error));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(error.number, err::CannotCreateObject);
    EXPECT_EQ(error.description, QStringLiteral("Lumiq.CtlUnbuilt is not built into this library yet"));
}

TEST(ClassFactory, CtlCommAnswersItsEarlierInterfaceIdentities) {
    // Whatever control serves CtlComm, the frame answers for the class row.
    testhost::TestSite site;
    testhost::ControlRef c(new Stand(*FindClassByName(QStringLiteral("Lumiq.CtlComm")), &site));
    EXPECT_TRUE(c->Supports(Guid::fromLiteral("{09EF1EBB-EE8D-4B33-9CFA-241D26ED3858}")));
    EXPECT_TRUE(c->Supports(Guid::fromLiteral("{AA1F9E17-7641-4062-BE67-766EFA558BA5}")));
    EXPECT_TRUE(c->Supports(Guid::fromLiteral("{2E39F398-FF71-41E1-BD36-D588459BEF5F}")));
    // Another class's dispatch id is refused, so Supports is not simply answering yes to
    // everything.
    EXPECT_FALSE(c->Supports(Guid::fromLiteral("{C38BF8DF-3A61-40BC-AE75-C7C20D48A72A}")));  // CtlLCD's
}

TEST(ClassFactory, InvisibleAtRuntimeFollowsTheAmbientUserMode) {
    testhost::TestSite site(false);
    site.ContainerWidget()->show();
    // FindClassByName accepts the bare name as well as the progId used above.
    testhost::ControlRef c(new Stand(*FindClassByName(QStringLiteral("CtlComm")), &site));
    ErrorInfo error;
    ASSERT_TRUE(static_cast<Stand *>(c.get())->Start(&error));
    EXPECT_TRUE(c->Widget()->isVisible());  // the design view shows it
    site.SetUserMode(true);
    // The mode switch is announced through AmbientChanged before visibility is checked.
    c->AmbientChanged();
    EXPECT_FALSE(c->Widget()->isVisible());
}

}  // namespace
