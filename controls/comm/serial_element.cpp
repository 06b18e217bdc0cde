/*
 * Wraps a serial port as a named frame element and reports the port's state as JSON in the
 * control's element description.
 */
#include "serial_element.h"

namespace quorvel::comm {

SerialElement::SerialElement(QString name, int index) : Element(std::move(name), index)
{
    port_.setObjectName(Name());
}

QJsonObject SerialElement::Describe() const
{
    QJsonObject o;
    o[QStringLiteral("name")] = Name();
    if (Index() >= 0)
        o[QStringLiteral("index")] = Index();
    o[QStringLiteral("kind")] = QLatin1String(Kind());
    o[QStringLiteral("commPort")] = port_.CommPort();
    o[QStringLiteral("portOpen")] = port_.PortOpen();
    // The settings are reported as fixed text, not read back from the port.
    o[QStringLiteral("settings")] = QStringLiteral("1200,n,8,1");
    o[QStringLiteral("rThreshold")] = port_.RThreshold();
    o[QStringLiteral("inBufferCount")] = port_.InBufferCount();
    return o;
}

}  // namespace quorvel::comm
