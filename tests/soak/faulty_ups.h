#pragma once
// The UPS end of a faulty serial line: a pseudo-terminal whose master side answers the
// monitor's queries with the simulator's frames, or with whatever fault the test asks for.
// The monitor opens a fixed path that is a symbolic link to the current pseudo-terminal, so
// the line can be unplugged and a new device created under the same name, as a USB adapter
// that is pulled out and put back.
#include <QSocketNotifier>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ups_simulator.h"

namespace kestrin::soak {

enum class Reply { Valid, Noise, Truncated, Overlong, BadHead, BadTail, Silence };

class FaultyUps {
public:
    FaultyUps(QString linkPath, upssim::Scenario scenario, uint32_t seed);
    ~FaultyUps();

    bool Plug(QString& error);  // a new pseudo-terminal behind the link path
    void Unplug();               // both ends closed: the monitor sees the line hang up
    bool Plugged() const { return master_ >= 0; }
    QString LinkPath() const { return linkPath_; }

    // How the next status queries are answered.
    Reply next = Reply::Valid;
    // Bytes of the last reply written, and the last valid frame ever written.
    std::vector<uint8_t> lastReply;
    std::vector<uint8_t> lastValid;
    // Every byte the monitor wrote, by value.
    std::array<long, 256> received{};
    long ReceivedTotal() const;
    long queriesAnswered = 0;

    // Noise that can never read as a frame: never 49 bytes long.
    std::vector<uint8_t> Noise(int count);

private:
    void Pump();
    void Answer();

    QString linkPath_;
    upssim::UpsSimulator sim_;
    std::mt19937 random_;
    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kestrin::soak
