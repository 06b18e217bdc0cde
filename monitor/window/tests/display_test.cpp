#include "window/run_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Sets the display variables for one case and puts the old values back.
class DisplayEnv {
public:
    DisplayEnv()
    {
        for (const char* v : kNames)
            saved_.push_back(qgetenv(v));
    }
    ~DisplayEnv()
    {
        for (size_t i = 0; i < std::size(kNames); ++i)
            qputenv(kNames[i], saved_[i]);
    }
    void Set(const char* display, const char* wayland, const QByteArray& runtime)
    {
        qputenv("QT_QPA_PLATFORM", "");
        qputenv("DISPLAY", display);
        qputenv("WAYLAND_DISPLAY", wayland);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }

private:
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                             "XDG_RUNTIME_DIR"};
    std::vector<QByteArray> saved_;
};

// A display variable without a server behind it must send the monitor headless, not abort it.
TEST(DisplayAvailable, NeedsALiveLocalDisplay)
{
    QTemporaryDir runtime;
    QFile socket(QDir(runtime.path()).filePath(QStringLiteral("wayland-7")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    struct Case {
        const char* display;
        const char* wayland;
        bool available;
    };
    const Case cases[] = {
        {"", "", false},
        {":48151", "", false},         // no X socket with that number
        {"unix:48151.0", "", false},
        {":48151.0.1", "", true},      // not a local form: only known by trying
        {":48151.", "", true},
        {"unix:", "", true},
        {"remotehost:0", "", true},    // a remote server is only known by trying
        {"", "wayland-7", true},
        {"", "wayland-9", false},
    };
    DisplayEnv env;
    for (const Case& c : cases) {
        env.Set(c.display, c.wayland, runtime.path().toLocal8Bit());
        EXPECT_EQ(DisplayAvailable(), c.available) << "DISPLAY='" << c.display << "' WAYLAND_DISPLAY='"
                                                   << c.wayland << "'";
    }
}

} // namespace
} // namespace kestrin
