// A feature's notice reaches the window while it lives, and nothing once it is gone.
#include <gtest/gtest.h>

#include "operator_notice.h"

namespace kestrin {
namespace {

TEST(OperatorNotice, ReachesTheRelayWhileItLivesOnly)
{
    int argc = 1;
    char name[] = "operator_notice_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);  // events need one, as in the monitor
    QObject driver;
    QStringList shown;
    {
        QObject window;
        new OperatorNoticeRelay(driver, [&](const QString& text) { shown << text; }, &window);
        TellOperator(driver, "event log file cannot be written");
        ASSERT_EQ(shown, QStringList{"event log file cannot be written"});
    }
    // The window is gone; a late notice goes to standard error only.
    TellOperator(driver, "history is written again");
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(driver.property(kNoticeReceiverProperty).isValid());
}

}  // namespace
}  // namespace kestrin
