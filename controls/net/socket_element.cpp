/*
 * Wraps one TcpSocket as a named, indexed element with no place on the surface. The socket takes
 * the element's name, so its Error events carry that name as their source. Describe reports the
 * socket's live values as JSON, leaving out the index when it is negative.
 */
#include "socket_element.h"

namespace quorvel::net {

SocketElement::SocketElement(QString name, int index) : Element(std::move(name), index)
{
    socket_.setObjectName(Name());
}

QJsonObject SocketElement::Describe() const
{
    QJsonObject o;
    o[QStringLiteral("name")] = Name();
    if (Index() >= 0)
        o[QStringLiteral("index")] = Index();
    o[QStringLiteral("kind")] = QLatin1String(Kind());
    o[QStringLiteral("state")] = static_cast<int>(socket_.State());
    o[QStringLiteral("remoteHost")] = socket_.RemoteHost();
    o[QStringLiteral("remoteHostIP")] = socket_.RemoteHostIP();
    o[QStringLiteral("localPort")] = socket_.LocalPort();
    o[QStringLiteral("bytesReceived")] = socket_.BytesReceived();
    return o;
}

}  // namespace quorvel::net
