#pragma once

#include "socket_element.h"

#include <frame/control.h>

#include <functional>

namespace quorvel::frame {
class ImageElement;
}

namespace quorvel::net {

// One TCP socket behind a globe picture. Every value lives in the socket element; the
// control only hands calls in and events out.
class CtlNet : public frame::Control {
public:
    CtlNet(const frame::ClassRow& row, IHostSite* site);
    ~CtlNet() override;

    // The socket element SckTCP(0), so a host's tests can see what reached it.
    TcpSocket& SckTCP() { return socket_; }

protected:
    void ReadProperties(frame::PropertyReader& reader) override;
    void WriteProperties(frame::PropertyWriter& writer) override;
    void Resize() override;

private:
    void BindMembers();
    void ForwardSocketEvents();
    void OnSocketError(SocketErrorEvent& event);
    void SetLocalPort(const Variant& value);

    frame::ImageElement* image1_;
    TcpSocket& socket_;
};

}  // namespace quorvel::net
