#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

#include "nut_session.h"

class QSslSocket;

namespace kestrin::nut {

class NutServer;

// One connection: frames lines out of the socket, hands them to its session and writes the
// replies, within the server's limits.
class NutClient : public QObject {
  Q_OBJECT
 public:
  NutClient(NutServer& server, QSslSocket* socket);
  ~NutClient() override;

  void CredentialVerdict(bool valid);
  NutSession& Session() { return *session_; }

 private:
  void ReadSome();
  void ProcessLines();
  void Send(const std::string& text);
  void StartTls();
  void Drop(const QString& why);

  NutServer& server_;
  QSslSocket* socket_;
  std::unique_ptr<NutSession> session_;
  QByteArray buffer_;
  QTimer idle_;
  QString peer_;
  bool checking_ = false;  // a credential check is running: hold further lines
  bool handshaking_ = false;
  bool closing_ = false;
  bool scheduled_ = false;
};

}  // namespace kestrin::nut
