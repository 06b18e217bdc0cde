#include "nut_session.h"

#include <QString>

#include <algorithm>
#include <cctype>

#include "nut_line.h"
#include "nut_users.h"
#include "nut_variables.h"

namespace kestrin::nut {

namespace {

constexpr std::string_view kVersion = "Kestrin 1.1 network UPS server";
constexpr std::string_view kProtocolVersion = "1.3";
constexpr std::string_view kHelp =
    "Commands: HELP VER NETVER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS PRIMARY FSD";

NutReply Line(std::string text) {
  text.push_back('\n');
  return NutReply{std::move(text)};
}

NutReply Err(std::string_view code) { return Line("ERR " + std::string(code)); }

bool Same(const std::string& a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

// An unquoted word from the client goes back into a reply only when it is a plain name;
// anything else could not be parsed back by the client.
bool PlainNames(const std::vector<std::string>& words, std::size_t from) {
  for (std::size_t i = from; i < words.size(); ++i)
    if (!IsNutName(words[i])) return false;
  return true;
}

}  // namespace

NutSession::NutSession(const NutSessionConfig& config, UpsAccess& ups, const NutUsers* users, NutSharedState& shared,
                       std::string peer, bool loopback, LogSink log)
    : config_(config), ups_(ups), users_(users), shared_(shared), peer_(std::move(peer)), loopback_(loopback),
      log_(std::move(log)) {}

NutSession::~NutSession() {
  if (loggedIn_) {
    --shared_.numLogins;
    if (--shared_.loginsByPeer[peer_] <= 0) shared_.loginsByPeer.erase(peer_);
  }
  password_.fill('\0');
}

void NutSession::Log(const std::string& text) const {
  if (log_) log_(text);
}

void NutSession::SetCredentialVerdict(bool valid) {
  credentialsValid_ = valid;
  // The verdict is all the session needs from now on.
  password_.fill('\0');
  password_.clear();
}

NutReply NutSession::HandleLine(std::string_view line) {
  const auto words = SplitNutLine(line);
  if (!words) return Err("INVALID-ARGUMENT");
  if (words->empty()) return Err("UNKNOWN-COMMAND");
  return Dispatch(*words);
}

NutReply NutSession::Dispatch(const Args& w) {
  const std::string& verb = w[0];
  const Args a(w.begin() + 1, w.end());
  using Handler = NutReply (NutSession::*)(const Args&);
  static const std::pair<std::string_view, Handler> kVerbs[] = {
      {"LIST", &NutSession::List},         {"GET", &NutSession::Get},
      {"SET", &NutSession::Set},           {"USERNAME", &NutSession::UserName},
      {"PASSWORD", &NutSession::PasswordCmd}, {"LOGIN", &NutSession::Login},
      {"FSD", &NutSession::Fsd},           {"INSTCMD", &NutSession::InstCmd},
      {"STARTTLS", &NutSession::StartTls},
  };
  for (const auto& [name, handler] : kVerbs)
    if (Same(verb, name)) return (this->*handler)(a);
  if (Same(verb, "PRIMARY")) return Primary(a, false);
  if (Same(verb, "MASTER")) return Primary(a, true);
  if (!a.empty() && (Same(verb, "VER") || Same(verb, "NETVER") || Same(verb, "PROTVER") || Same(verb, "HELP") ||
                     Same(verb, "LOGOUT")))
    return Err("INVALID-ARGUMENT");
  if (Same(verb, "VER")) return Line(std::string(kVersion));
  if (Same(verb, "NETVER") || Same(verb, "PROTVER")) return Line(std::string(kProtocolVersion));
  if (Same(verb, "HELP")) return Line(std::string(kHelp));
  if (Same(verb, "LOGOUT")) {
    NutReply r = Line("OK Goodbye");
    r.close = true;
    return r;
  }
  return Err("UNKNOWN-COMMAND");
}

std::optional<NutReply> NutSession::CheckUps(const std::string& name, bool needFresh) const {
  if (name != config_.upsName) return Err("UNKNOWN-UPS");
  if (needFresh && !ups_.Readings().commOk) return Err("DATA-STALE");
  return std::nullopt;
}

std::optional<NutReply> NutSession::CheckCredentials() const {
  if (user_.empty()) return Err("USERNAME-REQUIRED");
  if (!hasPassword_) return Err("PASSWORD-REQUIRED");
  if (!credentialsValid_) {
    NutReply r;
    r.needsCredentialCheck = true;
    return r;
  }
  if (!*credentialsValid_) return Err("ACCESS-DENIED");
  return std::nullopt;
}

NutReply NutSession::List(const Args& a) {
  if (a.empty()) return Err("INVALID-ARGUMENT");
  const std::string& what = a[0];
  if (Same(what, "UPS")) {
    if (a.size() != 1) return Err("INVALID-ARGUMENT");
    return NutReply{"BEGIN LIST UPS\nUPS " + config_.upsName + " " + QuoteNutValue(config_.upsDescription) +
                    "\nEND LIST UPS\n"};
  }
  const bool perVar = Same(what, "ENUM") || Same(what, "RANGE");
  const bool perUps = Same(what, "VAR") || Same(what, "CMD") || Same(what, "RW") || Same(what, "CLIENT");
  if (!perVar && !perUps) return Err("INVALID-ARGUMENT");
  if (a.size() != (perVar ? 3u : 2u) || !PlainNames(a, 1)) return Err("INVALID-ARGUMENT");
  std::string kind = what;
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool clientList = kind == "CLIENT";
  if (auto e = CheckUps(a[1], !clientList)) return *e;

  std::string head = kind + " " + config_.upsName;
  if (perVar) {
    if (!NutVariableKind(ups_.Readings(), a[2])) return Err("VAR-NOT-SUPPORTED");
    head += " " + a[2];
  }
  std::string out = "BEGIN LIST " + head + "\n";
  if (kind == "VAR") {
    for (const auto& [name, value] : NutVariableValues(ups_.Readings(), shared_.forcedShutdown))
      out += "VAR " + config_.upsName + " " + name + " " + QuoteNutValue(value) + "\n";
  } else if (kind == "CMD") {
    for (const auto& c : NutCommands()) out += "CMD " + config_.upsName + " " + std::string(c.name) + "\n";
  } else if (clientList) {
    for (const auto& [peer, count] : shared_.loginsByPeer) {
      (void)count;
      out += "CLIENT " + config_.upsName + " " + peer + "\n";
    }
  }
  // RW, ENUM and RANGE lists stay empty: nothing here can be written.
  out += "END LIST " + head + "\n";
  return NutReply{out};
}

NutReply NutSession::Get(const Args& a) {
  if (a.size() < 2 || !PlainNames(a, 1)) return Err("INVALID-ARGUMENT");
  const std::string& what = a[0];
  const std::string& ups = a[1];
  const auto want = [&](std::size_t n) { return a.size() == n; };
  if (Same(what, "UPSDESC")) {
    if (!want(2)) return Err("INVALID-ARGUMENT");
    if (auto e = CheckUps(ups, false)) return *e;
    return Line("UPSDESC " + config_.upsName + " " + QuoteNutValue(config_.upsDescription));
  }
  if (Same(what, "NUMLOGINS")) {
    if (!want(2)) return Err("INVALID-ARGUMENT");
    if (auto e = CheckUps(ups, false)) return *e;
    return Line("NUMLOGINS " + config_.upsName + " " + std::to_string(shared_.numLogins));
  }
  if (!want(3)) return Err("INVALID-ARGUMENT");
  const std::string& name = a[2];
  if (Same(what, "VAR")) {
    if (auto e = CheckUps(ups, true)) return *e;
    const auto value = NutVariableValue(ups_.Readings(), shared_.forcedShutdown, name);
    if (!value) return Err("VAR-NOT-SUPPORTED");
    return Line("VAR " + config_.upsName + " " + name + " " + QuoteNutValue(*value));
  }
  if (Same(what, "TYPE")) {
    if (auto e = CheckUps(ups, true)) return *e;
    const auto kind = NutVariableKind(ups_.Readings(), name);
    if (!kind) return Err("VAR-NOT-SUPPORTED");
    std::string type = "NUMBER";
    if (*kind == NutValueKind::String) {
      const auto value = NutVariableValue(ups_.Readings(), shared_.forcedShutdown, name);
      type = "STRING:" + std::to_string(std::max<std::size_t>(value ? value->size() : 0, 64));
    }
    return Line("TYPE " + config_.upsName + " " + name + " " + type);
  }
  if (Same(what, "DESC")) {
    if (auto e = CheckUps(ups, false)) return *e;
    const auto desc = NutVariableDescription(name);
    return Line("DESC " + config_.upsName + " " + name + " " +
                QuoteNutValue(desc ? *desc : std::string_view("Description unavailable")));
  }
  if (Same(what, "CMDDESC")) {
    if (auto e = CheckUps(ups, false)) return *e;
    const auto* cmd = FindNutCommand(name);
    return Line("CMDDESC " + config_.upsName + " " + name + " " +
                QuoteNutValue(cmd ? cmd->description : std::string_view("Description unavailable")));
  }
  return Err("INVALID-ARGUMENT");
}

NutReply NutSession::Set(const Args& a) {
  if (a.size() != 4 || !Same(a[0], "VAR") || !PlainNames(a, 1) || !PlainNames({a[2]}, 0))
    return Err("INVALID-ARGUMENT");
  if (auto e = CheckUps(a[1], true)) return *e;
  if (!NutVariableKind(ups_.Readings(), a[2])) return Err("VAR-NOT-SUPPORTED");
  return Err("READONLY");
}

NutReply NutSession::UserName(const Args& a) {
  if (a.size() != 1) return Err("INVALID-ARGUMENT");
  if (!user_.empty()) return Err("ALREADY-SET-USERNAME");
  if (!IsValidNutUserName(QString::fromStdString(a[0]))) return Err("INVALID-USERNAME");
  user_ = a[0];
  return Line("OK");
}

NutReply NutSession::PasswordCmd(const Args& a) {
  if (a.size() != 1) return Err("INVALID-ARGUMENT");
  if (hasPassword_) return Err("ALREADY-SET-PASSWORD");
  // A password is taken only where it could not have been read on the way: from this machine,
  // or inside TLS. Refusing it elsewhere makes a misconfigured client fail loudly.
  if (!loopback_ && !encrypted_) {
    Log("refused a password sent in the clear from " + peer_ + "; use STARTTLS");
    return Err("ACCESS-DENIED");
  }
  password_ = QByteArray::fromStdString(a[0]);
  hasPassword_ = true;
  return Line("OK");
}

NutReply NutSession::Login(const Args& a) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  if (loggedIn_) return Err("ALREADY-LOGGED-IN");
  if (user_.empty()) return Err("USERNAME-REQUIRED");
  if (!hasPassword_) return Err("PASSWORD-REQUIRED");
  if (auto e = CheckUps(a[0], false)) return *e;
  if (auto e = CheckCredentials()) {
    if (!e->needsCredentialCheck) Log("login refused for user " + user_ + " from " + peer_);
    return *e;
  }
  loggedIn_ = true;
  ++shared_.numLogins;
  ++shared_.loginsByPeer[peer_];
  return Line("OK");
}

NutReply NutSession::Primary(const Args& a, bool oldName) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  if (auto e = CheckUps(a[0], false)) return *e;
  if (auto e = CheckCredentials()) return *e;
  const NutUser* entry = users_ ? users_->Find(QString::fromStdString(user_)) : nullptr;
  if (!entry || !entry->IsUpsmonPrimary()) return Err("ACCESS-DENIED");
  primary_ = true;
  return Line(oldName ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED");
}

NutReply NutSession::Fsd(const Args& a) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  if (auto e = CheckUps(a[0], false)) return *e;
  if (auto e = CheckCredentials()) return *e;
  if (!primary_) return Err("ACCESS-DENIED");
  if (!shared_.forcedShutdown) Log("forced shutdown set by user " + user_ + " from " + peer_);
  shared_.forcedShutdown = true;
  return Line("OK FSD-SET");
}

NutReply NutSession::InstCmd(const Args& a) {
  // Our commands take no value, so a third word is refused rather than silently dropped.
  if (a.size() != 2 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  if (auto e = CheckUps(a[0], true)) return *e;
  const NutCommand* cmd = FindNutCommand(a[1]);
  if (!cmd) return Err("CMD-NOT-SUPPORTED");
  if (auto e = CheckCredentials()) {
    if (!e->needsCredentialCheck) Log("instant command " + a[1] + " refused for " + (user_.empty() ? std::string("a client without user name") : "user " + user_) + " from " + peer_);
    return *e;
  }
  const NutUser* entry = users_ ? users_->Find(QString::fromStdString(user_)) : nullptr;
  if (!entry || !entry->MayRun(QString::fromStdString(a[1]))) {
    Log("instant command " + a[1] + " refused for user " + user_ + " from " + peer_ + ": not allowed");
    return Err("ACCESS-DENIED");
  }
  ups_.Request(cmd->request);
  Log("instant command " + a[1] + " requested by user " + user_ + " from " + peer_);
  return Line("OK");
}

NutReply NutSession::StartTls(const Args& a) {
  if (!a.empty()) return Err("INVALID-ARGUMENT");
  if (encrypted_) return Err("ALREADY-SSL-MODE");
  if (!config_.tlsAvailable) return Err("FEATURE-NOT-CONFIGURED");
  NutReply r = Line("OK STARTTLS");
  r.startTls = true;
  return r;
}

bool CheckNutCredentials(const NutUsers* users, const std::string& user, const QByteArray& password) {
  const NutUser* entry = users ? users->Find(QString::fromStdString(user)) : nullptr;
  if (!entry) {
    BurnNutPasswordCheck(password, users ? users->AnyHash() : QString());
    return false;
  }
  return VerifyNutPassword(password, entry->passwordHash);
}

NutReply HandleLineNow(NutSession& session, const NutUsers* users, std::string_view line) {
  NutReply r = session.HandleLine(line);
  if (!r.needsCredentialCheck) return r;
  session.SetCredentialVerdict(CheckNutCredentials(users, session.UserName(), session.Password()));
  return session.HandleLine(line);
}

}  // namespace kestrin::nut
