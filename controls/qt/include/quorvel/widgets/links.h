#pragma once

#include <quorvel/widgets/quorvel_widget.h>

#include <QByteArray>
#include <QMetaType>

// The seventeen readings of the UPS, as the serial link control decodes them.
struct QUORVEL_WIDGETS_EXPORT QuorvelSample17 {
    Q_GADGET
    Q_PROPERTY(int BV MEMBER BV)
    Q_PROPERTY(int BI MEMBER BI)
    Q_PROPERTY(int Vi0 MEMBER Vi0)
    Q_PROPERTY(int Vi1 MEMBER Vi1)
    Q_PROPERTY(int Vi2 MEMBER Vi2)
    Q_PROPERTY(int Vo0 MEMBER Vo0)
    Q_PROPERTY(int Vo1 MEMBER Vo1)
    Q_PROPERTY(int Vo2 MEMBER Vo2)
    Q_PROPERTY(int Io0 MEMBER Io0)
    Q_PROPERTY(int Io1 MEMBER Io1)
    Q_PROPERTY(int Io2 MEMBER Io2)
    Q_PROPERTY(int Fi0 MEMBER Fi0)
    Q_PROPERTY(int Fi1 MEMBER Fi1)
    Q_PROPERTY(int Fi2 MEMBER Fi2)
    Q_PROPERTY(int Fo0 MEMBER Fo0)
    Q_PROPERTY(int Fo1 MEMBER Fo1)
    Q_PROPERTY(int Fo2 MEMBER Fo2)

public:
    int BV = 0;  // battery voltage
    int BI = 0;  // battery charging reading
    int Vi0 = 0, Vi1 = 0, Vi2 = 0;  // input voltage, phases A, B, C
    int Vo0 = 0, Vo1 = 0, Vo2 = 0;  // output voltage
    int Io0 = 0, Io1 = 0, Io2 = 0;  // output load
    int Fi0 = 0, Fi1 = 0, Fi2 = 0;  // input frequency
    int Fo0 = 0, Fo1 = 0, Fo2 = 0;  // output frequency
};
Q_DECLARE_METATYPE(QuorvelSample17)

// Lumiq.CtlComm: polls a UPS on a serial line once a second and raises dataReady for each
// valid status frame; data holds the latest readings. Invisible in a running program.
class QUORVEL_WIDGETS_EXPORT QuorvelComm : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(QuorvelSample17 data READ data DESIGNABLE false)
    // Read-only by contract: every write is refused (error 387 in a design view, 382 running).
    Q_PROPERTY(QVariant theData READ theData WRITE setTheData DESIGNABLE false)

public:
    explicit QuorvelComm(QWidget *parent = nullptr);
    QuorvelSample17 data() const;
    QVariant theData() const;
    void setTheData(const QVariant &value);

public Q_SLOTS:
    // Port n is /dev/ttyS(n-1); startCommPath takes any device path, a pseudo-terminal too.
    void startComm(int portNum);
    void startCommPath(const QString &path);
    void closeComm();
    // Sends the UPS its shut-down command. Nothing in this library calls it on its own.
    void shutDown();
    // Silences the UPS alarm.
    void xiaoYin();

Q_SIGNALS:
    void dataReady();
    void commStateChanged();
    // "Data Error" for a bad frame or 3 s without one; the handler may rewrite the text.
    void error(QString &text);

protected:
    void dispatchEvent(int dispid, QVariantList &arguments) override;
};

// The arguments of QuorvelNet::error. description and cancelDisplay go back to the socket when
// the handler returns, so connect with a direct connection (the default for a same-thread
// receiver).
struct QuorvelNetError {
    int number = 0;
    QString description;
    int scode = 0;
    QString source;
    QString helpFile;
    int helpContext = 0;
    bool cancelDisplay = false;
};

// Lumiq.CtlNet: one TCP socket behind a small globe.
class QUORVEL_WIDGETS_EXPORT QuorvelNet : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(QString remoteHost READ remoteHost WRITE setRemoteHost NOTIFY remoteHostChanged)
    Q_PROPERTY(int localPort READ localPort WRITE setLocalPort NOTIFY localPortChanged)
    Q_PROPERTY(QString remoteHostIP READ remoteHostIP)
    Q_PROPERTY(int state READ state)

public:
    explicit QuorvelNet(QWidget *parent = nullptr);
    QString remoteHost() const;
    int localPort() const;
    QString remoteHostIP() const;
    int state() const;

public Q_SLOTS:
    void setRemoteHost(const QString &remoteHost);
    void setLocalPort(int localPort);
    void listen();
    // One byte goes out: element 0 of a byte array, or the low byte of a string's first character.
    void sendData(const QVariant &data);
    // The control's Connect, Accept and Close; renamed where QObject and QWidget already
    // have the name.
    void connectToPort(int remotePort);
    void accept(int requestID);
    void closeSocket();
    QByteArray getData();

Q_SIGNALS:
    void remoteHostChanged(const QString &remoteHost);
    void localPortChanged(int localPort);
    void error(QuorvelNetError &error);
    void dataArrival(int bytesTotal);
    void connectionRequest(int requestID);

protected:
    void dispatchEvent(int dispid, QVariantList &arguments) override;
};
