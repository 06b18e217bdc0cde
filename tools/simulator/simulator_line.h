#pragma once
// Plays an UpsSimulator on a pseudo-terminal (the monitor opens its slave side) or on a
// given serial device, inside a Qt event loop.
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

#include "ups_simulator.h"

namespace upssim {

class SimulatorLine : public QObject {
    Q_OBJECT
public:
    // With `pace`, bytes leave at the line rate of 1200 bit/s (about 0.41 s a frame).
    explicit SimulatorLine(Scenario scenario, bool pace = false, QObject* parent = nullptr);
    ~SimulatorLine() override;

    bool OpenPseudoTerminal(QString& error);
    bool OpenDevice(const QString& path, QString& error);
    // The path the monitor should open.
    QString DevicePath() const { return devicePath_; }
    bool IsOpen() const { return fd_ >= 0; }

    const UpsSimulator& Simulator() const { return sim_; }

signals:
    void LineClosed();

private:
    void Attach(int fd);
    void ReadCommands();
    void Tick();
    void Queue(const std::vector<uint8_t>& bytes);
    void Flush(size_t maxBytes);
    void CloseLine();
    double Now() const { return clock_.elapsed() / 1000.0; }

    UpsSimulator sim_;
    bool pace_;
    int fd_ = -1;
    int heldSlaveFd_ = -1;
    QString devicePath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QElapsedTimer clock_;
    QTimer scenarioTimer_;
    QTimer paceTimer_;
    std::deque<uint8_t> outgoing_;
};

}  // namespace upssim
