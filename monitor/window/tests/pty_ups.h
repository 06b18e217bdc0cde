#pragma once

#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrin::test {

// The far end of a pseudo-terminal, playing a UPS that answers each status query with the
// frame a test sets. The monitor opens the slave side with its real serial component.
class PtyUps {
public:
    PtyUps()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Keep the slave open ourselves so the line never reads as hung up between opens.
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Pump(); });
    }
    ~PtyUps()
    {
        notifier_.reset();
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }

    QString Path() const { return path_; }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }

    std::vector<uint8_t> frame;  // the answer to 0x75; empty: no answer
    std::vector<uint8_t> received;
    // Each answer carries the next number in its identification byte, so a test can tell
    // when the monitor has decoded it.
    uint8_t ident = 0;

private:
    void Pump()
    {
        uint8_t buffer[256];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                received.push_back(buffer[i]);
                if (buffer[i] == 0x75 && frame.size() > 1) {
                    frame[1] = ++ident;
                    [[maybe_unused]] ssize_t w = ::write(master_, frame.data(), frame.size());
                }
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrin::test
