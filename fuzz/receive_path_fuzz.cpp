// Feeds an arbitrary byte stream, cut into arbitrary chunks and interleaved with polls and
// refreshes, through the monitor's receive path: validation, decoding, status evaluation and
// the event log. The link below behaves like the serial component: a bounded input buffer
// and a receive event whenever a chunk leaves at least a frame's worth waiting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/monitor_core.h"
#include "protocol/decode_frame.h"
#include "serial/serial_port.h"
#include "sources/serial/serial_source.h"

namespace {

using namespace kestrin;

class FuzzLink : public CommLink {
public:
    bool open = true;
    FrameBuffer waiting;
    size_t writes = 0;

    std::string Device() const override { return "/dev/ttyFUZZ"; }
    bool PortOpen() const override { return open; }
    bool Open(std::string& reason) override
    {
        reason = "cannot open serial port /dev/ttyFUZZ: no such device";
        return open;
    }
    bool Output(uint8_t) override
    {
        ++writes;
        return open;
    }
    int InBufferCount() const override { return static_cast<int>(waiting.size()); }
    void DiscardInput() override { waiting.clear(); }
    FrameBuffer Input() override { return std::exchange(waiting, {}); }
};

bool SameFrame(const TypFrame& a, const TypFrame& b)
{
    return a.Head == b.Head && a.Ident == b.Ident &&
           std::memcmp(&a.Sample, &b.Sample, sizeof a.Sample) == 0 && a.BattAh == b.BattAh &&
           a.UpsKva == b.UpsKva && a.Flag == b.Flag;
}

// Splits the input into operations: the low two bits of a control byte choose one, the
// rest of it (and, for data, the next byte) how much.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return pos_ < size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::vector<uint8_t> Take(size_t n)
    {
        n = std::min(n, size_ - pos_);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzLink link;
    SerialSource source(link);
    MonitorCore core(source, [] { return LocalTime{2026, 12, 12, 22, 0, 0}; });
    size_t logged = 0;
    CoreListener listener;
    listener.logLine = [&](const std::string& line) {
        // Every line is one whole record ending in CR LF.
        if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n")
            __builtin_trap();
        ++logged;
    };
    core.setListener(listener);
    core.Start();

    Reader in(data, size);
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op & 3) {
        case 0: {  // a chunk arrives
            std::vector<uint8_t> chunk = in.Take((op >> 2) + (in.Byte() & 0x3F));
            const size_t room = SerialPort::kInBufferSize - link.waiting.size();
            link.waiting.insert(link.waiting.end(), chunk.begin(),
                                chunk.begin() + std::min(room, chunk.size()));
            if (link.waiting.size() < static_cast<size_t>(SerialPort::kDefaultThreshold) ||
                chunk.empty())
                break;
            const FrameBuffer before = link.waiting;
            const UpsStatus statusBefore = core.Status();
            const TypFrame frameBefore = core.Frame();
            source.OnComm(ComEvReceive);
            // Whatever happened, nothing of this event may stay waiting.
            if (!link.waiting.empty())
                __builtin_trap();
            if (before.size() != static_cast<size_t>(kFrameLength)) {
                if (std::memcmp(&statusBefore, &core.Status(), sizeof statusBefore) != 0 ||
                    !SameFrame(frameBefore, core.Frame()))
                    __builtin_trap();
            } else if (IsValidFrame(before)) {
                TypFrame expected;
                DecodeFrame(before, expected);
                UpsStatus status;
                ViewState view;
                EvaluateStatus(expected, status, view);
                if (!core.Status().Status.CommOk || !SameFrame(expected, core.Frame()))
                    __builtin_trap();
            } else if (core.Status().Status.CommOk || !SameFrame(frameBefore, core.Frame())) {
                __builtin_trap();
            }
            break;
        }
        case 1: {
            const size_t writesBefore = link.writes;
            if (op & 4)
                core.RequestSilence();
            if (op & 8)
                core.RequestShutdown();
            if (op & 16)
                core.RequestPowerOn();
            link.open = !(op & 32);
            core.Poll();
            // The query, then one byte per request, each at most once; nothing on a closed port.
            const size_t expected = link.open ? 1u + !!(op & 4) + !!(op & 8) + !!(op & 16) : 0u;
            if (link.writes - writesBefore != expected)
                __builtin_trap();
            if (core.SilenceRequest() || core.ShutdownRequest() || core.PowerOnRequest())
                __builtin_trap();
            if (link.open && !link.waiting.empty())
                __builtin_trap();
            break;
        }
        case 2:
            core.Refresh();
            break;
        case 3:
            source.OnComm(op >> 2);  // a stray event, a receive with too little waiting among them
            break;
        }
    }
    core.Refresh();
    if (core.Log().Lines().size() > EventLog::kDefaultCapacity || core.Log().Lines().size() > logged)
        __builtin_trap();
    return 0;
}
