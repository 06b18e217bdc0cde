#pragma once

#include "tcp_socket.h"

#include <frame/elements/element.h>

namespace quorvel::net {

// The socket as a child element of its control: it has no place on the surface, but it
// describes its state with the other elements so tests and tools can see it.
class SocketElement : public frame::Element {
public:
    SocketElement(QString name, int index);

    TcpSocket& Socket() { return socket_; }
    const TcpSocket& Socket() const { return socket_; }

    QJsonObject Describe() const override;

protected:
    const char* Kind() const override { return "Socket"; }

private:
    TcpSocket socket_;
};

}  // namespace quorvel::net
