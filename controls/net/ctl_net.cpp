#include "ctl_net.h"

#include "net_members.h"
#include "send_bytes.h"
#include "socket_errors.h"

#include <frame/elements/image_element.h>
#include <frame/registry.h>
#include <net_globe.h>

#include <array>

namespace quorvel::net {
namespace {

const QString kRemoteHostKey = QStringLiteral("RemoteHost");
const QString kLocalPortKey = QStringLiteral("LocalPort");

// A socket member that fails raises its number to the host's call, as a run-time error.
template <typename Fn>
void OnSocket(Fn&& call)
{
    try {
        call();
    } catch (const SocketFailure& failure) {
        throw RuntimeError(failure.number(), failure.description());
    }
}

Variant BytesVariant(const QByteArray& data)
{
    ByteArray array;
    array.bytes.assign(data.begin(), data.end());
    return Variant::Bytes(std::move(array));
}

}  // namespace

CtlNet::CtlNet(const frame::ClassRow& row, IHostSite* site)
    : Control(row, site),
      image1_(AddElement<frame::ImageElement>(QStringLiteral("Image1"))),
      socket_(AddInvisibleElement<SocketElement>(QStringLiteral("SckTCP"), 0)->Socket())
{
    image1_->SetStretch(true);
    image1_->SetBorder(true);
    image1_->SetPicture(pictures::NetGlobe(), QStringLiteral("globe"));
    image1_->Move(0, 0, 525, 525);
    BindMembers();
    ForwardSocketEvents();
}

CtlNet::~CtlNet()
{
    // The socket element outlives this part of the object; nothing it still says may reach it.
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
}

void CtlNet::BindMembers()
{
    BindGet(netid::RemoteHostIP, [this] { return Variant::Str(socket_.RemoteHostIP()); });
    BindGet(netid::LocalPort, [this] { return Variant::I4(socket_.LocalPort()); });
    BindPut(netid::LocalPort, [this](const Variant& v) { SetLocalPort(v); });
    BindMethod(netid::Listen, [this](std::span<Variant>) {
        OnSocket([this] { socket_.Listen(); });
        return Variant();
    });
    BindMethod(netid::SendData, [this](std::span<Variant> args) {
        const QByteArray bytes = SendBytesOf(args[0]);
        OnSocket([&] { socket_.SendData(bytes); });
        return Variant();
    });
    BindGet(netid::RemoteHost, [this] { return Variant::Str(socket_.RemoteHost()); });
    BindPut(netid::RemoteHost, [this](const Variant& v) {
        socket_.SetRemoteHost(v.toString());
        PropertyChanged(kRemoteHostKey);
    });
    BindMethod(netid::Connect, [this](std::span<Variant> args) {
        const int32_t port = args[0].toI4();
        OnSocket([&] { socket_.Connect(port); });
        return Variant();
    });
    BindMethod(netid::Accept, [this](std::span<Variant> args) {
        const int32_t requestID = args[0].toI4();
        OnSocket([&] { socket_.Accept(requestID); });
        return Variant();
    });
    BindMethod(netid::GetData, [this](std::span<Variant>) { return BytesVariant(socket_.GetData()); });
    BindMethod(netid::Close, [this](std::span<Variant>) {
        socket_.Close();
        return Variant();
    });
    BindGet(netid::State, [this] { return Variant::I4(static_cast<int32_t>(socket_.State())); });
}

void CtlNet::SetLocalPort(const Variant& value)
{
    const int32_t port = value.toI4();
    OnSocket([&] { socket_.SetLocalPort(port); });
    PropertyChanged(kLocalPortKey);
}

void CtlNet::ForwardSocketEvents()
{
    QObject::connect(&socket_, &TcpSocket::Error, [this](SocketErrorEvent& event) { OnSocketError(event); });
    QObject::connect(&socket_, &TcpSocket::DataArrival, [this](qint32 bytesTotal) {
        std::array args{Variant::I4(bytesTotal)};
        RaiseEvent(netid::DataArrival, args);
    });
    QObject::connect(&socket_, &TcpSocket::ConnectionRequest, [this](qint32 requestID) {
        std::array args{Variant::I4(requestID)};
        RaiseEvent(netid::ConnectionRequest, args);
    });
}

void CtlNet::OnSocketError(SocketErrorEvent& event)
{
    std::array args{
        Variant::I2(event.number),         Variant::Str(event.description), Variant::I4(event.scode),
        Variant::Str(event.source),        Variant::Str(event.helpFile),    Variant::I4(event.helpContext),
        Variant::Bool(event.cancelDisplay),
    };
    RaiseEvent(netid::ErrorEvent, args);
    // Description and CancelDisplay are by reference. This runs inside the socket's own
    // notification, where nothing may be thrown, so an answer that cannot be read as text or
    // truth leaves the socket's value as it was.
    try {
        event.description = args[1].toString();
    } catch (const RuntimeError&) {
    }
    try {
        event.cancelDisplay = args[6].toBool();
    } catch (const RuntimeError&) {
    }
}

void CtlNet::ReadProperties(frame::PropertyReader& reader)
{
    // Each value reaches the socket as soon as it is read: a "LocalPort" that fails to load
    // leaves the "RemoteHost" read before it in place.
    socket_.SetRemoteHost(reader.Read(kRemoteHostKey, Variant::Str(QString())).toString());
    const int32_t port = reader.Read(kLocalPortKey, Variant::I2(0)).toI4();
    OnSocket([&] { socket_.SetLocalPort(port); });
}

void CtlNet::WriteProperties(frame::PropertyWriter& writer)
{
    writer.Write(kRemoteHostKey, Variant::Str(socket_.RemoteHost()), Variant::Str(QString()));
    writer.Write(kLocalPortKey, Variant::I4(socket_.LocalPort()), Variant::I2(0));
}

void CtlNet::Resize()
{
    SetOwnSize(image1_->Width(), image1_->Height());
}

QUORVEL_REGISTER_CONTROL(CtlNet, NetMembers());

}  // namespace quorvel::net
