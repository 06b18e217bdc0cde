/*
 * Holds one client connection's side of the NUT text protocol. HandleLine splits a line into
 * words, and Dispatch matches the verb without regard to case and calls a handler. Each handler
 * checks its argument count and names, finds the UPS by exact name and returns a NutReply: reply
 * text plus flags that ask the caller to close, start TLS or check credentials. USERNAME and
 * PASSWORD only store. While no verdict exists, commands that need credentials return a pending
 * reply; the caller runs the check, calls SetCredentialVerdict and replays the same line. Login
 * counts live in the shared state by UPS index and are undone in the destructor.
 */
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

// Every reply line ends with a newline, so callers can send the text as it is.
NutReply Line(std::string text) {
  text.push_back('\n');
  return NutReply{std::move(text)};
}

NutReply Err(std::string_view code) { return Line("ERR " + std::string(code)); }

// Compares ASCII case-insensitively and requires equal length: "list" matches LIST, but "lists"
// does not.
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
    : NutSession(
          [&config] {
            // A copy of the config: when it lists no UPS, the single upsName and upsDescription
            // become the list. It is then cut to one entry to match the single access pointer.
            NutSessionConfig one = config;
            if (one.ups.empty()) one.ups.push_back({config.upsName, config.upsDescription});
            one.ups.resize(1);
            return one;
          }(),
          std::vector<UpsAccess*>{&ups}, users, shared, std::move(peer), loopback, std::move(log)) {}

NutSession::NutSession(const NutSessionConfig& config, std::vector<UpsAccess*> ups, const NutUsers* users,
                       NutSharedState& shared, std::string peer, bool loopback, LogSink log)
    : config_(config), users_(users), shared_(shared), peer_(std::move(peer)), loopback_(loopback),
      log_(std::move(log)) {
  // Indices stay those of the server's list: the loop and the shared state count by them.
  for (std::size_t i = 0; i < config_.ups.size() && i < ups.size(); ++i)
    served_.push_back({config_.ups[i].name, config_.ups[i].description, ups[i]});
  // Grown, never shrunk, so every index in served_ is valid in shared_.ups for other sessions too.
  if (shared_.ups.size() < served_.size()) shared_.ups.resize(served_.size());
  // One primary flag per UPS, all false until PRIMARY or MASTER succeeds for that UPS.
  primary_.assign(served_.size(), false);
}

NutSession::~NutSession() {
  // Undoes exactly the counts Login added, for the UPS it logged in to. A peer's entry is erased
  // when its count reaches zero, so LIST CLIENT stops naming it.
  if (loggedIn_) {
    --shared_.numLogins;
    NutUpsShared& ups = SharedOf(loginUps_);
    --ups.numLogins;
    if (--ups.loginsByPeer[peer_] <= 0) ups.loginsByPeer.erase(peer_);
  }
  password_.fill('\0');
}

void NutSession::Log(const std::string& text) const {
  if (log_) log_(text);
}

void NutSession::SetCredentialVerdict(bool valid) {
  // The verdict is kept, so later commands on this connection do not trigger another check.
  credentialsValid_ = valid;
  // The verdict is all the session needs from now on.
  password_.fill('\0');
  password_.clear();
}

NutReply NutSession::HandleLine(std::string_view line) {
  const auto words = SplitNutLine(line);
  // A line that cannot be split gets INVALID-ARGUMENT, and an empty line gets UNKNOWN-COMMAND.
  if (!words) return Err("INVALID-ARGUMENT");
  if (words->empty()) return Err("UNKNOWN-COMMAND");
  return Dispatch(*words);
}

NutReply NutSession::Dispatch(const Args& w) {
  const std::string& verb = w[0];
  const Args a(w.begin() + 1, w.end());
  using Handler = NutReply (NutSession::*)(const Args&);
  // Built once and shared by all sessions. PRIMARY and MASTER are handled apart because they pass
  // a flag choosing the reply wording.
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
  // Verbs that take no arguments refuse any. "VER x" gets INVALID-ARGUMENT, while an unknown verb
  // with arguments falls through to UNKNOWN-COMMAND.
  if (!a.empty() && (Same(verb, "VER") || Same(verb, "NETVER") || Same(verb, "PROTVER") || Same(verb, "HELP") ||
                     Same(verb, "LOGOUT")))
    return Err("INVALID-ARGUMENT");
  if (Same(verb, "VER")) return Line(std::string(kVersion));
  if (Same(verb, "NETVER") || Same(verb, "PROTVER")) return Line(std::string(kProtocolVersion));
  if (Same(verb, "HELP")) return Line(std::string(kHelp));
  if (Same(verb, "LOGOUT")) {
    NutReply r = Line("OK Goodbye");
    // Tells the caller to close the connection once the goodbye has been sent.
    r.close = true;
    return r;
  }
  return Err("UNKNOWN-COMMAND");
}

// UPS names match exactly, including case, unlike verbs. When needFresh is set and the UPS reports
// no communication, the answer is DATA-STALE. An unknown name gives UNKNOWN-UPS.
NutSession::Found NutSession::FindUps(const std::string& name, bool needFresh) const {
  for (std::size_t i = 0; i < served_.size(); ++i) {
    if (served_[i].name != name) continue;
    if (needFresh && !served_[i].access->Readings().commOk) return {nullptr, i, Err("DATA-STALE")};
    return {&served_[i], i, std::nullopt};
  }
  return {nullptr, 0, Err("UNKNOWN-UPS")};
}

std::string NutSession::Where(const Found& f) const {
  // One UPS needs no naming, and its log lines stay as they always were.
  return served_.size() > 1 && f.ups ? " on UPS " + f.ups->name : std::string();
}

// Checked in order: user name, then password, then verdict. With no verdict yet, the returned
// reply has empty text and needsCredentialCheck set; the caller must check and replay the line.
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
    std::string out = "BEGIN LIST UPS\n";
    for (const Served& ups : served_) out += "UPS " + ups.name + " " + QuoteNutValue(ups.description) + "\n";
    return NutReply{out + "END LIST UPS\n"};
  }
  const bool perVar = Same(what, "ENUM") || Same(what, "RANGE");
  const bool perUps = Same(what, "VAR") || Same(what, "CMD") || Same(what, "RW") || Same(what, "CLIENT");
  if (!perVar && !perUps) return Err("INVALID-ARGUMENT");
  // ENUM and RANGE take a UPS and a variable, as in "LIST ENUM ups x"; the others take only the
  // UPS.
  if (a.size() != (perVar ? 3u : 2u) || !PlainNames(a, 1)) return Err("INVALID-ARGUMENT");
  std::string kind = what;
  // The kind is upper-cased so replies use the canonical form: "list var ups" is answered with
  // "BEGIN LIST VAR ups".
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool clientList = kind == "CLIENT";
  // LIST CLIENT is answered even for a UPS whose data is stale; the other lists are not.
  const Found found = FindUps(a[1], !clientList);
  if (found.error) return *found.error;
  const std::string& upsName = found.ups->name;
  const UpsReadings readings = found.ups->access->Readings();
  const NutUpsShared& shared = shared_.ups[found.index];

  std::string head = kind + " " + upsName;
  if (perVar) {
    if (!NutVariableKind(readings, a[2])) return Err("VAR-NOT-SUPPORTED");
    head += " " + a[2];
  }
  std::string out = "BEGIN LIST " + head + "\n";
  if (kind == "VAR") {
    for (const auto& [name, value] : NutVariableValues(readings, shared.forcedShutdown))
      out += "VAR " + upsName + " " + name + " " + QuoteNutValue(value) + "\n";
  } else if (kind == "CMD") {
    for (const auto& c : NutCommands()) out += "CMD " + upsName + " " + std::string(c.name) + "\n";
  } else if (clientList) {
    // One line per peer address, however many logins that peer holds.
    for (const auto& [peer, count] : shared.loginsByPeer) {
      (void)count;
      out += "CLIENT " + upsName + " " + peer + "\n";
    }
  }
  // RW, ENUM and RANGE lists stay empty: nothing here can be written.
  out += "END LIST " + head + "\n";
  return NutReply{out};
}

NutReply NutSession::Get(const Args& a) {
  // Checks the UPS name and, when given, the variable or command name.
  if (a.size() < 2 || !PlainNames(a, 1)) return Err("INVALID-ARGUMENT");
  const std::string& what = a[0];
  const auto want = [&](std::size_t n) { return a.size() == n; };
  const auto find = [&](bool needFresh) { return FindUps(a[1], needFresh); };
  if (Same(what, "UPSDESC")) {
    if (!want(2)) return Err("INVALID-ARGUMENT");
    const Found f = find(false);
    if (f.error) return *f.error;
    return Line("UPSDESC " + f.ups->name + " " + QuoteNutValue(f.ups->description));
  }
  if (Same(what, "NUMLOGINS")) {
    if (!want(2)) return Err("INVALID-ARGUMENT");
    const Found f = find(false);
    if (f.error) return *f.error;
    return Line("NUMLOGINS " + f.ups->name + " " + std::to_string(shared_.ups[f.index].numLogins));
  }
  // Every remaining GET form takes a UPS and one more name.
  if (!want(3)) return Err("INVALID-ARGUMENT");
  const std::string& name = a[2];
  if (Same(what, "VAR")) {
    const Found f = find(true);
    if (f.error) return *f.error;
    const auto value = NutVariableValue(f.ups->access->Readings(), shared_.ups[f.index].forcedShutdown, name);
    if (!value) return Err("VAR-NOT-SUPPORTED");
    return Line("VAR " + f.ups->name + " " + name + " " + QuoteNutValue(*value));
  }
  if (Same(what, "TYPE")) {
    const Found f = find(true);
    if (f.error) return *f.error;
    const UpsReadings readings = f.ups->access->Readings();
    const auto kind = NutVariableKind(readings, name);
    if (!kind) return Err("VAR-NOT-SUPPORTED");
    std::string type = "NUMBER";
    if (*kind == NutValueKind::String) {
      const auto value = NutVariableValue(readings, shared_.ups[f.index].forcedShutdown, name);
      // A string's size is reported as at least 64: a 10-character value gives STRING:64, and a
      // 100-character one gives STRING:100.
      type = "STRING:" + std::to_string(std::max<std::size_t>(value ? value->size() : 0, 64));
    }
    return Line("TYPE " + f.ups->name + " " + name + " " + type);
  }
  if (Same(what, "DESC")) {
    const Found f = find(false);
    if (f.error) return *f.error;
    const auto desc = NutVariableDescription(name);
    return Line("DESC " + f.ups->name + " " + name + " " +
                QuoteNutValue(desc ? *desc : std::string_view("Description unavailable")));
  }
  if (Same(what, "CMDDESC")) {
    const Found f = find(false);
    if (f.error) return *f.error;
    const auto* cmd = FindNutCommand(name);
    return Line("CMDDESC " + f.ups->name + " " + name + " " +
                QuoteNutValue(cmd ? cmd->description : std::string_view("Description unavailable")));
  }
  return Err("INVALID-ARGUMENT");
}

NutReply NutSession::Set(const Args& a) {
  if (a.size() != 4 || !Same(a[0], "VAR") || !PlainNames(a, 1) || !PlainNames({a[2]}, 0))
    return Err("INVALID-ARGUMENT");
  // A stale UPS answers DATA-STALE and an unknown variable VAR-NOT-SUPPORTED. Every known variable
  // answers READONLY.
  const Found f = FindUps(a[1], true);
  if (f.error) return *f.error;
  if (!NutVariableKind(f.ups->access->Readings(), a[2])) return Err("VAR-NOT-SUPPORTED");
  return Err("READONLY");
}

NutReply NutSession::UserName(const Args& a) {
  if (a.size() != 1) return Err("INVALID-ARGUMENT");
  // A name is taken once per connection and cannot be replaced.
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
  // Kept only until SetCredentialVerdict wipes it.
  password_ = QByteArray::fromStdString(a[0]);
  hasPassword_ = true;
  return Line("OK");
}

NutReply NutSession::Login(const Args& a) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  if (loggedIn_) return Err("ALREADY-LOGGED-IN");
  if (user_.empty()) return Err("USERNAME-REQUIRED");
  if (!hasPassword_) return Err("PASSWORD-REQUIRED");
  const Found f = FindUps(a[0], false);
  if (f.error) return *f.error;
  if (auto e = CheckCredentials()) {
    // Logged only on a definite refusal, not on the pending pass, so the replayed line logs once.
    if (!e->needsCredentialCheck) Log("login refused for user " + user_ + " from " + peer_);
    return *e;
  }
  loggedIn_ = true;
  // The UPS index is remembered so the destructor decrements the same counters.
  loginUps_ = f.index;
  ++shared_.numLogins;
  NutUpsShared& ups = SharedOf(f.index);
  ++ups.numLogins;
  ++ups.loginsByPeer[peer_];
  return Line("OK");
}

NutReply NutSession::Primary(const Args& a, bool oldName) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  const Found f = FindUps(a[0], false);
  if (f.error) return *f.error;
  if (auto e = CheckCredentials()) return *e;
  // Passing the credential check is enough here; the session does not have to have logged in. The
  // user's entry must still grant upsmon primary.
  const NutUser* entry = users_ ? users_->Find(QString::fromStdString(user_)) : nullptr;
  if (!entry || !entry->IsUpsmonPrimary()) return Err("ACCESS-DENIED");
  primary_[f.index] = true;
  return Line(oldName ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED");
}

NutReply NutSession::Fsd(const Args& a) {
  if (a.size() != 1 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  const Found f = FindUps(a[0], false);
  if (f.error) return *f.error;
  if (auto e = CheckCredentials()) return *e;
  // Primary of this UPS: a primary of another has no say over the hosts this one feeds.
  if (!primary_[f.index]) return Err("ACCESS-DENIED");
  NutUpsShared& ups = SharedOf(f.index);
  // Logged only on the change from unset to set, so repeated FSD commands log nothing more.
  if (!ups.forcedShutdown) Log("forced shutdown" + Where(f) + " set by user " + user_ + " from " + peer_);
  ups.forcedShutdown = true;
  return Line("OK FSD-SET");
}

NutReply NutSession::InstCmd(const Args& a) {
  // Our commands take no value, so a third word is refused rather than silently dropped.
  if (a.size() != 2 || !PlainNames(a, 0)) return Err("INVALID-ARGUMENT");
  const Found f = FindUps(a[0], true);
  if (f.error) return *f.error;
  // An unknown command is refused before credentials are checked, so no check is queued for it.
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
  f.ups->access->Request(cmd->request);
  Log("instant command " + a[1] + Where(f) + " requested by user " + user_ + " from " + peer_);
  return Line("OK");
}

NutReply NutSession::StartTls(const Args& a) {
  if (!a.empty()) return Err("INVALID-ARGUMENT");
  if (encrypted_) return Err("ALREADY-SSL-MODE");
  if (!config_.tlsAvailable) return Err("FEATURE-NOT-CONFIGURED");
  NutReply r = Line("OK STARTTLS");
  // Tells the caller to begin the TLS handshake after the OK has been sent.
  r.startTls = true;
  return r;
}

bool CheckNutCredentials(const NutUsers* users, const std::string& user, const QByteArray& password) {
  const NutUser* entry = users ? users->Find(QString::fromStdString(user)) : nullptr;
  // An unknown user, or no user list, still spends a password check against some stored hash, so
  // the time taken does not reveal whether the user exists.
  if (!entry) {
    BurnNutPasswordCheck(password, users ? users->AnyHash() : QString());
    return false;
  }
  return VerifyNutPassword(password, entry->passwordHash);
}

// Checks credentials on the calling thread. With USERNAME and PASSWORD set and no verdict, "LOGIN
// ups" first returns the pending reply. The check is then run, and the replay answers OK or ERR
// ACCESS-DENIED. The password is read before SetCredentialVerdict wipes it, because the arguments
// are evaluated first.
NutReply HandleLineNow(NutSession& session, const NutUsers* users, std::string_view line) {
  NutReply r = session.HandleLine(line);
  if (!r.needsCredentialCheck) return r;
  session.SetCredentialVerdict(CheckNutCredentials(users, session.UserName(), session.Password()));
  return session.HandleLine(line);
}

}  // namespace kestrin::nut
