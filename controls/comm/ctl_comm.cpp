#include "ctl_comm.h"

#include "comm_decode.h"
#include "comm_members.h"
#include "comm_port.h"
#include "sample_record.h"
#include "serial_element.h"

#include <comm_figure.h>
#include <frame/elements/image_element.h>
#include <frame/elements/timer_element.h>
#include <frame/registry.h>
#include <protocol/commands.h>
#include <protocol/frame.h>

#include <array>

namespace quorvel::comm {
namespace {

const QString kDataKey = QStringLiteral("Data");
const QString kTheDataKey = QStringLiteral("TheData");
const QString kDataError = QStringLiteral("Data Error");
const QString kStartError = QStringLiteral("串口启动错误!");

constexpr int kPollMs = 1000;
constexpr int kWatchdogMs = 3000;
constexpr int kImageTwips = 630;

Variant StoredDefault() { return Variant::I2(0); }

}  // namespace

CtlComm::CtlComm(const frame::ClassRow& row, IHostSite* site)
    : Control(row, site),
      image1_(AddElement<frame::ImageElement>(QStringLiteral("Image1"))),
      port_(AddInvisibleElement<SerialElement>(QStringLiteral("MSComm1"))->Port()),
      timer1_(AddInvisibleElement<frame::TimerElement>(QStringLiteral("Timer1"))),
      timer2_(AddInvisibleElement<frame::TimerElement>(QStringLiteral("Timer2")))
{
    image1_->SetBorder(true);
    image1_->SetPicture(pictures::CommFigure(), QStringLiteral("figure"));
    image1_->Move(0, 0, kImageTwips, kImageTwips);

    port_.setRThreshold(kestrin::kFrameLength);
    QObject::connect(&port_, &kestrin::SerialPort::OnComm, &port_, [this] { OnComm(); });

    timer1_->SetEnabled(false);
    timer1_->SetInterval(kPollMs);
    timer1_->OnTimer([this] { Poll(); });
    // The watchdog runs from creation, before any StartComm: a host that never starts the
    // link hears about it every 3 s.
    timer2_->SetInterval(kWatchdogMs);
    timer2_->SetEnabled(true);
    timer2_->OnTimer([this] { RaiseError(kDataError); });

    BindMembers();
}

CtlComm::~CtlComm()
{
    // The elements outlive this part of the object; nothing they still say may reach it.
    QObject::disconnect(&port_, nullptr, nullptr, nullptr);
    timer1_->OnTimer(nullptr);
    timer2_->OnTimer(nullptr);
}

void CtlComm::BindMembers()
{
    BindGet(commid::Data, [this] { return SampleRecord(lastFrame_.Sample17); });
    BindMethod(commid::ShutDown, [this](std::span<Variant>) {
        SendByte(static_cast<uint8_t>(kestrin::Command::Shutdown));
        return Variant();
    });
    BindMethod(commid::XiaoYin, [this](std::span<Variant>) {
        SendByte(static_cast<uint8_t>(kestrin::Command::Silence));
        return Variant::Nothing();
    });
    BindMethod(commid::StartComm, [this](std::span<Variant> args) {
        // A port number that is no number fails like any other start: as the event.
        QString device;
        try {
            device = SerialDevicePath(args[0].toI2());
        } catch (const RuntimeError&) {
        }
        StartOn(device);
        return Variant::Nothing();
    });
    BindMethod(commid::CloseComm, [this](std::span<Variant>) {
        CloseComm();
        return Variant::Nothing();
    });
    BindGet(commid::TheData, [this] { return storedTheData_; });
    BindPut(commid::TheData, [this](const Variant&) { RefuseReadOnlyPut(); });
    BindMethod(commid::StartCommPath, [this](std::span<Variant> args) {
        QString device;
        try {
            device = args[0].toString();
        } catch (const RuntimeError&) {
        }
        StartOn(device);
        return Variant::Nothing();
    });
}

void CtlComm::StartOn(const QString& device)
{
    // The port cannot be renumbered while it is open, so a second start without CloseComm
    // fails and leaves the running link alone.
    if (device.isEmpty() || port_.PortOpen()) {
        RaiseError(kStartError);
        return;
    }
    port_.setCommPort(device);
    if (!port_.setPortOpen(true)) {
        RaiseError(kStartError);
        return;
    }
    timer1_->SetEnabled(true);
    SendStatusQuery();
}

void CtlComm::CloseComm()
{
    // The poll timer stays enabled; its ticks send nothing while the port is closed.
    if (port_.PortOpen())
        port_.setPortOpen(false);
}

void CtlComm::Poll()
{
    if (port_.PortOpen())
        SendStatusQuery();
}

void CtlComm::SendStatusQuery()
{
    // A stray byte left waiting would keep every later reply one byte off the 49 the receive
    // path needs, for ever; what waits now answers no query of ours.
    port_.setInBufferCount(0);
    SendByte(static_cast<uint8_t>(kestrin::Command::StatusQuery));
}

void CtlComm::SendByte(uint8_t byte)
{
    if (port_.PortOpen())
        port_.Output(QByteArray(1, static_cast<char>(byte)));
}

void CtlComm::OnComm()
{
    if (port_.CommEvent() != kestrin::ComEvReceive)
        return;
    if (port_.InBufferCount() != kestrin::kFrameLength) {
        port_.setInBufferCount(0);
        return;
    }
    const QByteArray bytes = port_.Input();
    const std::span<const uint8_t> frame(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         static_cast<size_t>(bytes.size()));
    if (kestrin::IsValidFrame(frame)) {
        lastFlags_.CommOk = kTrue;
        RestartWatchdog();
        DecodeInput(frame, lastFrame_);
        DeriveFlags(lastFrame_, lastFlags_);
        RaiseEvent(commid::DataReady);
    } else {
        RaiseError(kDataError);
        port_.setInBufferCount(0);
    }
}

void CtlComm::RestartWatchdog()
{
    timer2_->SetEnabled(false);
    timer2_->SetEnabled(true);
    timer2_->SetInterval(kWatchdogMs);
}

void CtlComm::RaiseError(const QString& text)
{
    // Str is by reference; whatever a handler writes into it changes nothing here.
    std::array args{Variant::Str(text)};
    RaiseEvent(commid::ErrorEvent, args);
}

void CtlComm::InitProperties()
{
    storedData_ = StoredDefault();
    storedTheData_ = StoredDefault();
}

void CtlComm::ReadProperties(frame::PropertyReader& reader)
{
    storedData_ = reader.Read(kDataKey, StoredDefault());
    storedTheData_ = reader.Read(kTheDataKey, StoredDefault());
}

void CtlComm::WriteProperties(frame::PropertyWriter& writer)
{
    writer.Write(kDataKey, storedData_, StoredDefault());
    writer.Write(kTheDataKey, storedTheData_, StoredDefault());
}

void CtlComm::Resize()
{
    SetOwnSize(image1_->Width(), image1_->Height());
}

QUORVEL_REGISTER_CONTROL(CtlComm, CommMembers());

}  // namespace quorvel::comm
