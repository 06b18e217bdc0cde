/*
 * Sends the UPS its shutdown command byte over the serial port, but only when a flag for the
 * current boot passes CheckFlag. RunKillPower refuses first when readings come from the simulator
 * or a NUT server. It then resolves and checks the flag, and calls SendShutdownByte only on
 * FlagState::Valid. Each outcome is written to `err` and returned as one of three exit codes.
 */
#include "kill_power.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "power_flag.h"
#include "protocol/commands.h"

namespace kestrin::policy {

namespace {

// Plain termios rather than the monitor's serial component: this runs at the very end of a
// power-off, with nothing but the root file system left, and needs no event loop.
bool SendShutdownByte(const std::string& device, std::string* error)
{
    // O_NONBLOCK keeps the open from waiting on modem lines. It is cleared once the line is set
    // up, so the single write then blocks until it is accepted.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot open serial port " + device + ": " + std::strerror(errno);
        return false;
    }
    termios tio {};
    bool ok = ::tcgetattr(fd, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
        // CLOCAL ignores modem status lines, CREAD enables the receiver and CS8 selects 8 data
        // bits, giving 8N1 with no RTS/CTS whatever the port had before.
        tio.c_cflag |= CLOCAL | CREAD | CS8;
        ok = ::cfsetispeed(&tio, B1200) == 0 && ::cfsetospeed(&tio, B1200) == 0 &&
             ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    if (!ok) {
        *error = "cannot set 1200 bit/s 8N1 on serial port " + device + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const uint8_t byte = static_cast<uint8_t>(Command::Shutdown);
    // The write is retried only when a signal interrupts it; any other failure leaves n at -1.
    ssize_t n;
    do
        n = ::write(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    // tcdrain and close may overwrite errno, so the write's own error is kept for its message.
    const int saved = errno;
    // The byte must have left the UART before the machine loses power.
    const bool drained = n == 1 && ::tcdrain(fd) == 0;
    ::close(fd);
    if (n != 1) {
        *error = "cannot write to serial port " + device + ": " + std::strerror(saved);
        return false;
    }
    if (!drained) {
        *error = "the shutdown byte was written to " + device + " but may not have left it";
        return false;
    }
    return true;
}

}  // namespace

int RunKillPower(const PolicyFlagValues& flags, std::FILE* err)
{
    if (flags.simulated || flags.fromNutServer) {
        std::fputs("kestrin: --kill-power talks to the UPS on the serial --port; not with --simulate or --nut; "
                   "nothing sent\n", err);
        return kKillPowerNoFlag;
    }
    // An empty result means no flag location is known. In that case nothing is sent and the exit
    // code is 3.
    const std::string path = FlagPath(flags.killPowerFlag.value_or(""));
    if (path.empty()) {
        std::fputs("kestrin: kill-power: no flag file configured (--kill-power-flag or $STATE_DIRECTORY); "
                   "nothing sent to the UPS\n", err);
        return kKillPowerNoFlag;
    }
    std::string detail;
    // Every state except Valid returns kKillPowerNoFlag, so a rejected flag never reaches the
    // serial port.
    switch (CheckFlag(path, CurrentBootId(), &detail)) {
    case FlagState::Valid: break;
    case FlagState::Absent:
        std::fprintf(err, "kestrin: kill-power: no flag at %s (the host shutdown policy did not fire); "
                          "nothing sent to the UPS\n", path.c_str());
        return kKillPowerNoFlag;
    case FlagState::Unsafe:
        std::fprintf(err, "kestrin: kill-power: %s is not trusted: %s; someone else could have planted it, so "
                          "nothing is sent to the UPS (the flag must be owned by root or the monitor's user, "
                          "writable by its owner only, in a folder others cannot write)\n",
                     path.c_str(), detail.c_str());
        return kKillPowerNoFlag;
    case FlagState::Foreign:
    case FlagState::Stale:
    case FlagState::Unreadable:
        std::fprintf(err, "kestrin: kill-power: %s is not a valid flag: %s; nothing sent to the UPS\n",
                     path.c_str(), detail.c_str());
        return kKillPowerNoFlag;
    }
    const std::string& device = flags.port;
    std::string error;
    // The flag was valid here, so a failed send is the only path to kKillPowerFailed.
    if (!SendShutdownByte(device, &error)) {
        std::fprintf(err, "kestrin: kill-power: %s\n", error.c_str());
        return kKillPowerFailed;
    }
    std::fprintf(err, "kestrin: kill-power: shutdown command sent to the UPS on %s\n", device.c_str());
    return kKillPowerSent;
}

}  // namespace kestrin::policy
