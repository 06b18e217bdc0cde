/*
 * Binds the serial-link and TCP controls to typed Qt members. Getters, setters and slots each
 * forward to one dispid through the base class. The two dispatchEvent overrides turn event dispids
 * into typed signals and copy handler edits back into the argument list. The base class then
 * returns by-reference parameters from that list to the control.
 */
#include <quorvel/widgets/links.h>

#include "dispatch_ids.h"

#include <QMetaProperty>

namespace ids = quorvel::widgets::ids;

QuorvelComm::QuorvelComm(QWidget *parent) : QuorvelWidget("CtlComm", parent) {}

// The control hands data over as a map. Each gadget property is filled from the entry of the same
// name, matched case-sensitively, with 0 for a missing key or a failed get. Looping over the
// meta-properties keeps all seventeen fields in step with the Q_PROPERTY list.
QuorvelSample17 QuorvelComm::data() const {
    QuorvelSample17 sample;
    const QVariantMap fields = getMember(ids::comm::Data).toMap();
    const QMetaObject &mo = QuorvelSample17::staticMetaObject;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        p.writeOnGadget(&sample, fields.value(QString::fromLatin1(p.name()), 0).toInt());
    }
    return sample;
}

QVariant QuorvelComm::theData() const { return getMember(ids::comm::TheData); }
void QuorvelComm::setTheData(const QVariant &value) { putMember(ids::comm::TheData, value); }

void QuorvelComm::startComm(int portNum) {
    QVariantList args{portNum};
    callMember(ids::comm::StartComm, &args);
}

void QuorvelComm::startCommPath(const QString &path) {
    QVariantList args{path};
    callMember(ids::comm::StartCommPath, &args);
}

void QuorvelComm::closeComm() { callMember(ids::comm::CloseComm); }
void QuorvelComm::shutDown() { callMember(ids::comm::ShutDown); }
void QuorvelComm::xiaoYin() { callMember(ids::comm::XiaoYin); }

void QuorvelComm::dispatchEvent(int dispid, QVariantList &arguments) {
    switch (dispid) {
    case ids::comm::DataReady: Q_EMIT dataReady(); break;
    case ids::comm::CommStateChanged: Q_EMIT commStateChanged(); break;
    // The text travels through a local because the signal takes a reference; whatever the handler
    // leaves there is stored back into arguments[0].
    case ids::comm::Error:
        if (!arguments.isEmpty()) {
            QString text = arguments[0].toString();
            Q_EMIT error(text);
            arguments[0] = text;
        }
        break;
    }
}

QuorvelNet::QuorvelNet(QWidget *parent) : QuorvelWidget("CtlNet", parent) {}
QString QuorvelNet::remoteHost() const { return getMember(ids::net::RemoteHost).toString(); }
int QuorvelNet::localPort() const { return getMember(ids::net::LocalPort).toInt(); }
QString QuorvelNet::remoteHostIP() const { return getMember(ids::net::RemoteHostIP).toString(); }
int QuorvelNet::state() const { return getMember(ids::net::State).toInt(); }
void QuorvelNet::setRemoteHost(const QString &remoteHost) { putMember(ids::net::RemoteHost, remoteHost); }
void QuorvelNet::setLocalPort(int localPort) { putMember(ids::net::LocalPort, localPort); }
void QuorvelNet::listen() { callMember(ids::net::Listen); }

void QuorvelNet::sendData(const QVariant &data) {
    QVariantList args{data};
    callMember(ids::net::SendData, &args);
}

void QuorvelNet::connectToPort(int remotePort) {
    QVariantList args{remotePort};
    callMember(ids::net::Connect, &args);
}

void QuorvelNet::accept(int requestID) {
    QVariantList args{requestID};
    callMember(ids::net::Accept, &args);
}

void QuorvelNet::closeSocket() { callMember(ids::net::Close); }
// When the call fails, the invalid result becomes an empty byte array.
QByteArray QuorvelNet::getData() { return callMember(ids::net::GetData).toByteArray(); }

void QuorvelNet::dispatchEvent(int dispid, QVariantList &arguments) {
    switch (dispid) {
    case ids::net::Error:
        // Only the full seven-argument form is handled. After the handler runs, only description
        // and cancelDisplay (positions 1 and 6) are copied back.
        if (arguments.size() == 7) {
            QuorvelNetError e{arguments[0].toInt(), arguments[1].toString(), arguments[2].toInt(), arguments[3].toString(),
                              arguments[4].toString(), arguments[5].toInt(), arguments[6].toBool()};
            Q_EMIT error(e);
            arguments[1] = e.description;
            arguments[6] = e.cancelDisplay;
        }
        break;
    case ids::net::DataArrival:
        if (!arguments.isEmpty()) Q_EMIT dataArrival(arguments[0].toInt());
        break;
    case ids::net::ConnectionRequest:
        if (!arguments.isEmpty()) Q_EMIT connectionRequest(arguments[0].toInt());
        break;
    }
}
