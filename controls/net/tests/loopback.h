#pragma once

// Waiting and port picking for the tests that talk TCP on loopback.

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <functional>

namespace quorvel::nettest {

constexpr int kWaitMs = 5000;

// Turns the event loop (the sockets live on it) until done or kWaitMs.
inline bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kWaitMs);
}

// A port nobody listens on: bound once by the system, then given back.
inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace quorvel::nettest
