#pragma once

#include <frame/control.h>
#include <quorvel/records.h>

namespace quorvel::frame {
class ImageElement;
class TimerElement;
}  // namespace quorvel::frame

namespace kestrin {
class SerialPort;
}

namespace quorvel::comm {

// The UPS serial link for hosts: polls once a second, decodes each valid reply and announces it
// with DataReady; a bad reply, a silent line or a port that will not open is reported through
// Error, never thrown at the host.
class CtlComm : public frame::Control {
public:
    CtlComm(const frame::ClassRow& row, IHostSite* site);
    ~CtlComm() override;

    // For tests: what the control holds between calls.
    const TypIn& LastFrame() const { return lastFrame_; }
    const TypFlag& LastFlags() const { return lastFlags_; }
    kestrin::SerialPort& MSComm1() { return port_; }

protected:
    void InitProperties() override;
    void ReadProperties(frame::PropertyReader& reader) override;
    void WriteProperties(frame::PropertyWriter& writer) override;
    void Resize() override;

private:
    void BindMembers();
    void StartOn(const QString& device);
    void CloseComm();
    void Poll();
    void SendByte(uint8_t byte);
    void SendStatusQuery();
    void OnComm();
    void RestartWatchdog();
    void RaiseError(const QString& text);

    frame::ImageElement* image1_;
    kestrin::SerialPort& port_;
    frame::TimerElement* timer1_;
    frame::TimerElement* timer2_;

    TypIn lastFrame_;
    TypFlag lastFlags_;
    Variant storedData_;
    Variant storedTheData_;
};

}  // namespace quorvel::comm
