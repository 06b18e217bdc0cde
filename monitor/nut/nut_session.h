#pragma once

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ups_access.h"

namespace kestrin::nut {

class NutUsers;

// What the connections of one server share about one of its UPSes: a client logs in to one
// UPS, and a primary's FSD is for the clients of that UPS only.
struct NutUpsShared {
  std::map<std::string, int> loginsByPeer;  // peer address -> logged-in connections from it
  int numLogins = 0;
  bool forcedShutdown = false;
};

// State every connection of one server shares.
struct NutSharedState {
  std::vector<NutUpsShared> ups;  // in the order of the served UPSes; sessions size it
  int numLogins = 0;              // over every UPS
};

inline constexpr std::string_view kNutDefaultDescription = "Kestrin three-phase UPS";

struct NutUpsName {
  std::string name;
  std::string description{kNutDefaultDescription};
};

struct NutSessionConfig {
  // The one UPS, when `ups` is empty.
  std::string upsName = "ups";
  std::string upsDescription{kNutDefaultDescription};
  // Several UPSes, in the order LIST UPS gives them.
  std::vector<NutUpsName> ups;
  bool tlsAvailable = false;
};

struct NutReply {
  std::string text;  // whole lines, each ending in '\n'
  bool close = false;  // after the text is sent
  bool startTls = false;  // the handshake follows the text
  // The line needs the credentials checked first: run the check (slow by design, so the
  // server does it off the event loop), call SetCredentialVerdict and hand the same line again.
  bool needsCredentialCheck = false;
};

// One client connection's conversation: pure protocol logic, no sockets, so that tests and
// the fuzzer drive it line by line.
class NutSession {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // One UPS: config.upsName.
  NutSession(const NutSessionConfig& config, UpsAccess& ups, const NutUsers* users, NutSharedState& shared,
             std::string peer, bool loopback, LogSink log = {});
  // config.ups, each answered from the access at the same place in `ups`.
  NutSession(const NutSessionConfig& config, std::vector<UpsAccess*> ups, const NutUsers* users,
             NutSharedState& shared, std::string peer, bool loopback, LogSink log = {});
  ~NutSession();
  NutSession(const NutSession&) = delete;
  NutSession& operator=(const NutSession&) = delete;

  NutReply HandleLine(std::string_view line);

  // A TLS handshake finished: a password may now be taken from a remote peer.
  void SetEncrypted() { encrypted_ = true; }
  bool Encrypted() const { return encrypted_; }

  const std::string& UserName() const { return user_; }
  bool LoggedIn() const { return loggedIn_; }
  const QByteArray& Password() const { return password_; }
  void SetCredentialVerdict(bool valid);

 private:
  using Args = std::vector<std::string>;
  NutReply Dispatch(const Args& words);
  NutReply List(const Args& a);
  NutReply Get(const Args& a);
  NutReply Set(const Args& a);
  NutReply UserName(const Args& a);
  NutReply PasswordCmd(const Args& a);
  NutReply Login(const Args& a);
  NutReply Primary(const Args& a, bool oldName);
  NutReply Fsd(const Args& a);
  NutReply InstCmd(const Args& a);
  NutReply StartTls(const Args& a);

  struct Served {
    std::string name;
    std::string description;
    UpsAccess* access;
  };
  // The served UPS of that name, or the error reply to send (unknown, or stale when `needFresh`).
  struct Found {
    const Served* ups = nullptr;
    std::size_t index = 0;
    std::optional<NutReply> error;
  };
  Found FindUps(const std::string& name, bool needFresh) const;
  NutUpsShared& SharedOf(std::size_t index) { return shared_.ups[index]; }
  // " on UPS NAME" for the log when the server has several, else nothing.
  std::string Where(const Found& f) const;
  // Empty when the credentials are good; else the reply (an error or a request for a check).
  std::optional<NutReply> CheckCredentials() const;
  void Log(const std::string& text) const;

  NutSessionConfig config_;
  std::vector<Served> served_;
  const NutUsers* users_;
  NutSharedState& shared_;
  std::string peer_;
  bool loopback_;
  LogSink log_;

  bool encrypted_ = false;
  std::string user_;
  QByteArray password_;
  bool hasPassword_ = false;
  std::optional<bool> credentialsValid_;
  bool loggedIn_ = false;
  std::size_t loginUps_ = 0;  // while logged in
  std::vector<bool> primary_;  // by UPS
};

// Runs the slow password check for a session; the server calls it on a worker thread.
bool CheckNutCredentials(const NutUsers* users, const std::string& user, const QByteArray& password);

// HandleLine with any credential check done at once, for tests and the fuzzer.
NutReply HandleLineNow(NutSession& session, const NutUsers* users, std::string_view line);

}  // namespace kestrin::nut
