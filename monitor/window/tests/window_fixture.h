/*
 * Gives tests a Form1 on a real MonitorDriver whose serial path lies under /dev/null, a file, so
 * the port can never open and no UPS answers. SetUp builds the driver, the OperatorPanel and the
 * form in that order, then sets the form's listener on the core. The panel's three requests go
 * straight to the core's silence, shutdown and power-on requests.
 */
#pragma once

#include "commands/clock.h"
#include "commands/operator_panel.h"
#include "core/monitor_driver.h"
#include "sources/serial/serial_port_source.h"
#include "window/form1.h"
#include "window/song_fonts.h"

#include <gtest/gtest.h>
#include <memory>

namespace kestrin {

// A window on a core whose port is never opened: for what needs no UPS.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSongSubstitutions();
        driver = std::make_unique<MonitorDriver>(
            std::make_unique<SerialPortSource>(QStringLiteral("/dev/null/no-such-port")), 2000, 2000);
        MonitorCore& core = driver->Core();
        panel = std::make_unique<OperatorPanel>(
            clock, CommandRequests{[&core] { core.RequestSilence(); },
                                   [&core] { core.RequestShutdown(); },
                                   [&core] { core.RequestPowerOn(); }});
        form = std::make_unique<Form1>(core, *panel, nullptr, WindowOptions{});
        core.setListener(form->Listener());
    }

    // Declared first, the clock is destroyed last, after the panel and form that use it.
    SystemWallClock clock;
    std::unique_ptr<MonitorDriver> driver;
    std::unique_ptr<OperatorPanel> panel;
    std::unique_ptr<Form1> form;
};

} // namespace kestrin
