// What a host pays per SendData conversion, and for a block of bytes crossing loopback from a
// peer into the socket and out through GetData.
#include "send_bytes.h"
#include "tcp_socket.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

using quorvel::Variant;
using quorvel::net::SocketState;
using quorvel::net::TcpSocket;

namespace {

// Times SendBytesOf on a string of range(0) copies of one character below 0x10000. Each character
// becomes one UTF-16 code unit, or two bytes, so 4096 characters count as 8192 bytes processed.
void BM_SendBytesOfString(benchmark::State& state)
{
    const Variant text = Variant::Str(QString(static_cast<qsizetype>(state.range(0)), QChar(0x4E2D)));
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::net::SendBytesOf(text));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SendBytesOfString)->Arg(16)->Arg(4096)->Arg(65536);

// Builds a real loopback connection. The socket listens on its local port and a plain peer
// connects. The event loop then runs until the ConnectionRequest handler has stored a request id
// other than 0, which Accept takes.
void BM_LoopbackIntoGetData(benchmark::State& state)
{
    TcpSocket socket;
    int32_t request = 0;
    QObject::connect(&socket, &TcpSocket::ConnectionRequest, [&](qint32 id) { request = id; });
    socket.Listen();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(socket.LocalPort()));
    while (request == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    socket.Accept(request);

    const QByteArray block(static_cast<qsizetype>(state.range(0)), 'u');
    // Each iteration writes one block and pumps events until the socket has buffered all of it or
    // has left Connected. GetData then empties the buffer, so every iteration starts counting from
    // zero.
    for (auto _ : state) {
        peer.write(block);
        while (socket.BytesReceived() < block.size() && socket.State() == SocketState::Connected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(socket.GetData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Real time is measured because most of the cost is waiting in the event loop for loopback
// delivery, not CPU time on this thread.
BENCHMARK(BM_LoopbackIntoGetData)->Arg(49)->Arg(4096)->Arg(1 << 20)->UseRealTime();

}  // namespace
