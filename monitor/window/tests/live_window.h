#pragma once

#include "commands/operator_panel.h"
#include "commands/tests/fixed_clock.h"
#include "core/monitor_driver.h"
#include "pty_ups.h"
#include "window/form1.h"
#include "window/readout_host.h"
#include "window/song_fonts.h"
#include "sources/serial/serial_port_source.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kestrin::test {

inline QString LibraryPath()
{
    return qEnvironmentVariable("KESTRIN_BUILD_DIR") + QStringLiteral("/controls/library/libquorvel.so");
}

inline QString PicturesDir()
{
    return qEnvironmentVariable("KESTRIN_SOURCE_DIR") + QStringLiteral("/monitor/assets/pictures");
}

// The window on the real core and serial component, its port the slave of a pseudo-terminal
// whose other end plays the UPS. The poll and refresh timers are left idle: tests poll and
// refresh when they want, so each step is seen as it happens.
struct LiveWindow {
    explicit LiveWindow(const QString& device, QString library = LibraryPath())
        : clock(At(12, "22:00:00")),
          driver(std::make_unique<MonitorDriver>(std::make_unique<SerialPortSource>(device), 3600000, 3600000))
    {
        InstallSongSubstitutions();
        MonitorCore& core = driver->Core();
        panel = std::make_unique<OperatorPanel>(
            clock, CommandRequests{[&core] { core.RequestSilence(); },
                                   [&core] { core.RequestShutdown(); },
                                   [&core] { core.RequestPowerOn(); }});
        WindowOptions options;
        options.picturesDir = PicturesDir();
        form = std::make_unique<Form1>(core, *panel, MakeLibraryReadouts(library), options);
        core.setListener(form->Listener());
        driver->Start();
    }

    MonitorCore& Core() { return driver->Core(); }

    // One poll, then one refresh once the UPS's answer (if it gives one) has been decoded.
    void PollAndRefresh(const PtyUps* ups = nullptr)
    {
        const uint8_t expected = ups ? static_cast<uint8_t>(ups->ident + 1) : 0;
        Core().Poll();
        if (ups && ups->frame.size() > 1) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Core().Frame().Ident == expected; }, 5000))
                << "no answer decoded";
        }
        Core().Refresh();
    }

    QString Text(const char* name) const
    {
        return static_cast<QLineEdit*>(form->Control(QString::fromLatin1(name)))->text();
    }

    FixedClock clock;
    std::unique_ptr<MonitorDriver> driver;
    std::unique_ptr<OperatorPanel> panel;
    std::unique_ptr<Form1> form;
};

} // namespace kestrin::test
