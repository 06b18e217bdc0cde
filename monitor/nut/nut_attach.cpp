/*
 * Ties a NutServer to one or more UpsBoards and their MonitorDrivers. AttachNutServerTo fills in
 * flag defaults from the open-file limit, and AttachNutServer validates the flags and UPS names
 * and starts the server. Follow then forwards each board's updates to the server, and HookInto
 * registers shutdown hooks per driver. Those hooks set FSD, wait for clients to log out, and clear
 * FSD again if the host stayed up. RunHashPassword is a separate command that prompts for a user
 * entry, checks it against the existing users file and appends it to that file.
 */
#include "nut_attach.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "core/vocabulary.h"
#include "nut_line.h"

namespace kestrin::nut {

namespace {

// Upper bound accepted for --nut-max-clients.
constexpr int kMostNutClients = 1'000'000;

// Pairs entries by index. An entry whose access is null gets the board at its place, while entries
// past the end of boards keep null.
std::vector<NutServedUps> WithBoards(const std::vector<UpsBoard*>& boards, std::vector<NutServedUps> served) {
  for (std::size_t i = 0; i < served.size() && i < boards.size(); ++i)
    if (!served[i].access) served[i].access = boards[i];
  return served;
}

}  // namespace

NutAttachment::NutAttachment(UpsBoard& board, NutServerOptions options, NutServer::LogSink log)
    : boards_{&board}, server_(board, std::move(options), std::move(log)), alive_(std::make_shared<NutServer*>(&server_)) {}

// server_ is built from boards_ after it has been moved in, which relies on boards_ being declared
// before server_.
NutAttachment::NutAttachment(std::vector<UpsBoard*> boards, std::vector<NutServedUps> served, NutServerOptions options,
                             NutServer::LogSink log)
    : boards_(std::move(boards)),
      server_(WithBoards(boards_, std::move(served)), std::move(options), std::move(log)),
      alive_(std::make_shared<NutServer*>(&server_)) {}

void NutAttachment::Follow() {
  // Subscribers hold only a weak pointer: once this attachment and alive_ are destroyed, lock()
  // fails and board updates stop reaching the freed server. The index i tells Publish which served
  // UPS changed.
  const std::weak_ptr<NutServer*> weak = alive_;
  for (std::size_t i = 0; i < boards_.size(); ++i)
    boards_[i]->Subscribe([weak, i] {
      if (const auto server = weak.lock()) (*server)->Publish(i);
    });
}

QString NutAttachment::Which(std::size_t ups) const {
  // With one board, or an index out of range, this returns an empty string; with several, it
  // returns " of UPS ups2" for a UPS named ups2.
  if (boards_.size() < 2 || ups >= server_.Ups().size()) return {};
  return QStringLiteral(" of UPS %1").arg(QString::fromStdString(server_.Ups()[ups].name));
}

void NutAttachment::ShutdownSecondaries(std::size_t ups, std::chrono::milliseconds bound, std::function<void()> then) {
  // An out-of-range index skips straight to the continuation so that the shutdown still proceeds.
  if (ups >= boards_.size()) return then();
  boards_[ups]->SetForcedShutdown(true);
  const int waiting = server_.LoginCount(ups);
  server_.Log(QStringLiteral("forced shutdown%1 set by the host shutdown policy; %2 client(s) logged in, waiting up "
                             "to %3 s for them to log out")
                  .arg(Which(ups))
                  .arg(waiting)
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
  // steady_clock keeps the deadline fixed even if the wall clock is changed.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto* poll = new QTimer(this);
  poll->setInterval(200);
  // Every 200 ms this checks the login count. It keeps waiting while clients remain and the
  // deadline has not passed; otherwise it stops, schedules the timer's deletion and calls then
  // exactly once.
  connect(poll, &QTimer::timeout, this, [this, ups, poll, deadline, then = std::move(then)] {
    const int left = server_.LoginCount(ups);
    if (left > 0 && std::chrono::steady_clock::now() < deadline) return;
    poll->stop();
    poll->deleteLater();
    if (left > 0) server_.Log(QStringLiteral("%1 client(s) still logged in; shutting the host down anyway").arg(left));
    then();
  });
  // The first look waits a tick: the server thread counts logins at its own wake-ups.
  poll->start();
}

void NutAttachment::WithdrawForcedShutdown(std::size_t ups, MonitorCore& core) {
  // Does nothing when FSD was never set, so an episode that ended without ShutdownSecondaries
  // leaves no log line.
  if (ups >= boards_.size() || !boards_[ups]->ForcedShutdown()) return;
  boards_[ups]->SetForcedShutdown(false);
  server_.Log(QStringLiteral("forced shutdown%1 cleared: the host shutdown command failed and mains are back")
                  .arg(Which(ups)));
  core.AppendLog("  主机未关机且市电已恢复，已清除NUT客户端的强制关机(FSD)");
}

void NutAttachment::HookInto(MonitorDriver& driver) { HookInto(std::vector<MonitorDriver*>{&driver}); }

void NutAttachment::HookInto(const std::vector<MonitorDriver*>& drivers) {
  QPointer<NutAttachment> self(this);
  // Drivers and boards are paired by index, up to the shorter of the two lists.
  for (std::size_t i = 0; i < drivers.size() && i < boards_.size(); ++i) {
    MonitorDriver& driver = *drivers[i];
    // The hooks' own bound is a backstop a second past ours, so that ours says who is left.
    driver.ShutdownHooks().AddBeforeShutdown({"nut-secondaries", kSecondariesBound + std::chrono::seconds(1),
                                              [self, i](std::function<void()> done) {
                                                // If the attachment is already gone, the hook
                                                // completes at once instead of blocking the
                                                // shutdown.
                                                if (!self) return done();
                                                self->ShutdownSecondaries(i, kSecondariesBound, std::move(done));
                                              }});
    driver.ShutdownHooks().AddEpisodeOver([self, i, &core = driver.Core()] {
      if (self) self->WithdrawForcedShutdown(i, core);
    });
  }
}

std::unique_ptr<NutAttachment> AttachNutServer(UpsBoard& board, const NutFlagValues& flags, QString* error,
                                               NutServer::LogSink log) {
  return AttachNutServer(std::vector<UpsBoard*>{&board}, flags, error, std::move(log));
}

std::unique_ptr<NutAttachment> AttachNutServer(const std::vector<UpsBoard*>& boards, const NutFlagValues& flags,
                                               QString* error, NutServer::LogSink log) {
  // Cleared first, so that a null result with an empty error means that no server was requested.
  error->clear();
  const bool anyOther = !flags.users.empty() || !flags.cert.empty() || !flags.key.empty() || !flags.maxClients.empty();
  if (flags.listen.empty()) {
    if (anyOther)
      *error = QStringLiteral(
          "--nut-users, --nut-cert, --nut-key and --nut-max-clients need --nut-listen [ADDR:]PORT");
    return nullptr;
  }
  NutServerOptions options;
  if (!ParseNutListen(QString::fromStdString(flags.listen), &options.address, &options.port, error)) return nullptr;
  if (boards.empty()) {
    *error = QStringLiteral("the NUT server has no UPS to serve");
    return nullptr;
  }
  std::vector<NutServedUps> served;
  if (boards.size() == 1) {
    // One UPS is served as it always was: by --ups-name, else its identity, described alike.
    if (!flags.upsName.empty() && !IsNutName(flags.upsName)) {
      *error = QStringLiteral("--ups-name takes letters, digits, '.', '-' and '_' only");
      return nullptr;
    }
    served.push_back({flags.upsName.empty() ? boards[0]->Identity().name : flags.upsName,
                      std::string(kNutDefaultDescription), boards[0]});
  } else {
    // Clients tell the UPSes apart by name and, in upsc -L, by description: the identity
    // (maker, model, serial, place) when the settings give one.
    for (UpsBoard* board : boards) {
      const UpsIdentity& id = board->Identity();
      const std::string text = IdentityText(id);
      // When the identity text is empty, the default description is used.
      served.push_back({id.name, text.empty() ? std::string(kNutDefaultDescription) : text, board});
    }
  }
  for (std::size_t i = 0; i < served.size(); ++i) {
    const QString name = QString::fromStdString(served[i].name);
    if (!IsNutName(served[i].name)) {
      *error = QStringLiteral("UPS name \"%1\": a NUT client names a UPS by letters, digits, '.', '-' and '_' only")
                   .arg(name);
      return nullptr;
    }
    // Compares each name with every earlier one: for "a", "b", "a", the check at i=2 matches j=0
    // and the call is refused.
    for (std::size_t j = 0; j < i; ++j)
      if (served[j].name == served[i].name) {
        *error = QStringLiteral("two UPSes are named \"%1\": NUT clients could not tell them apart; give each a "
                                "name of its own")
                     .arg(name);
        return nullptr;
      }
  }
  options.upsName = served[0].name;
  if (!flags.maxClients.empty()) {
    bool ok = false;
    // toInt fails on non-numbers, and the range check rejects values such as "0" or "2000000".
    const int n = QString::fromStdString(flags.maxClients).toInt(&ok);
    if (!ok || n < 1 || n > kMostNutClients) {
      *error = QStringLiteral("--nut-max-clients takes a number of clients from 1 to %1; got \"%2\"")
                   .arg(kMostNutClients)
                   .arg(QString::fromStdString(flags.maxClients));
      return nullptr;
    }
    options.maxClients = n;
  }
  options.usersFile = QString::fromStdString(flags.users);
  options.certFile = QString::fromStdString(flags.cert);
  options.keyFile = QString::fromStdString(flags.key);
  auto attachment = std::make_unique<NutAttachment>(boards, std::move(served), std::move(options), std::move(log));
  // On failure, Start is expected to explain through error. Follow runs only after a successful
  // start, so no update reaches a server that is not running.
  if (!attachment->Server().Start(error)) return nullptr;
  attachment->Follow();
  return attachment;
}

bool AttachNutServerTo(MonitorDriver& driver, const NutFlagValues& flags) {
  return AttachNutServerTo(std::vector<MonitorDriver*>{&driver}, flags);
}

bool AttachNutServerTo(const std::vector<MonitorDriver*>& drivers, const NutFlagValues& given) {
  // The flags are copied so that a default max-clients can be filled in without touching the
  // caller's values.
  NutFlagValues flags = given;
  if (!flags.listen.empty()) {
    RaiseOpenFileLimit();
    const int room = DefaultNutMaxClients();
    if (flags.maxClients.empty())
      flags.maxClients = std::to_string(room);
    else if (const int asked = QString::fromStdString(flags.maxClients).toInt(); asked > room)
      std::fprintf(stderr,
                   "kestrin: nut: --nut-max-clients %d is more than the open-file limit leaves room for (%d); "
                   "raise LimitNOFILE= or ulimit -n, or clients past it are turned away\n",
                   asked, room);
  }
  std::vector<UpsBoard*> boards;
  for (MonitorDriver* driver : drivers) boards.push_back(&UpsBoard::Of(*driver));
  QString error;
  auto attachment = AttachNutServer(boards, flags, &error, [](const QString& line) {
    std::fprintf(stderr, "kestrin: nut: %s\n", qPrintable(line));
  });
  if (!attachment) {
    // No --nut-listen is not a failure: the monitor runs without a server.
    if (error.isEmpty()) return true;  // no server asked for
    std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
    return false;
  }
  attachment->HookInto(drivers);
  // The server reads every board from its own thread: it stops with the first driver to go.
  QPointer<NutAttachment> held(attachment.get());
  // Any later driver's destruction deletes the attachment as well. QPointer returns null if it is
  // already gone, and the attachment as context drops these connections once it dies.
  for (std::size_t i = 1; i < drivers.size(); ++i)
    QObject::connect(drivers[i], &QObject::destroyed, attachment.get(), [held] { delete held.data(); });
  // Ownership passes to the first driver as Qt parent, so the server is destroyed along with that
  // driver.
  attachment.release()->setParent(drivers.front());
  return true;
}

namespace {

std::string ReadLine(std::FILE* in, bool secret) {
  termios saved{};
  const int fd = fileno(in);
  // Echo is turned off only for secret input on a terminal whose settings could be read, so piped
  // input is read unchanged.
  const bool hide = secret && isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  if (hide) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so this moves the prompt output to a new line.
    std::fputc('\n', stderr);
  }
  // A trailing CR is dropped, so "abc\r\n" reads as "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

// Returns 2 for bad input or an entry that does not parse, 1 for an unreadable users file or a
// failed write or chown, and 0 on success.
int RunHashPassword(const std::string& usersFile, std::FILE* in, std::FILE* out, std::FILE* err,
                    const char* serviceUser) {
  const auto ask = [err](const char* prompt) {
    std::fputs(prompt, err);
    std::fflush(err);
  };
  ask("user name: ");
  const QString name = QString::fromStdString(ReadLine(in, false)).trimmed();
  if (!IsValidNutUserName(name)) {
    std::fputs("kestrin: a user name takes letters, digits, '.', '-' and '_' only\n", err);
    return 2;
  }
  ask(("commands it may run (comma-separated: " + OfferedCommandList() + "; all; upsmon; - for none): ").c_str());
  const QString commands = QString::fromStdString(ReadLine(in, false)).trimmed();
  // "-" means no commands. Empty items are skipped, so "a,,b" gives a and b.
  const QStringList allowed = commands == u"-" ? QStringList() : commands.split(u',', Qt::SkipEmptyParts);
  ask("password: ");
  std::string password = ReadLine(in, true);
  ask("password again: ");
  std::string again = ReadLine(in, true);
  const bool same = password == again;
  const bool empty = password.empty();
  // Hashes only a matching, non-empty password, then overwrites both plaintext copies before any
  // early return.
  const QString hash = same && !empty ? HashNutPassword(QByteArray::fromStdString(password)) : QString();
  std::fill(password.begin(), password.end(), '\0');
  std::fill(again.begin(), again.end(), '\0');
  if (empty || !same) {
    std::fputs(empty ? "kestrin: the password is empty\n" : "kestrin: the two passwords differ\n", err);
    return 2;
  }
  const QString line = FormatNutUserLine(name, hash, allowed) + u'\n';

  // Checks the entry as the server will read it, with the file's other entries.
  QByteArray existing;
  const QString path = QString::fromStdString(usersFile);
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    QString error;
    // The existing file is loaded first, so that its own errors are reported (exit 1) apart from
    // errors caused by the new entry (exit 2).
    if (!NutUsers::Load(path, &error)) {
      std::fprintf(err, "kestrin: %s\n", qPrintable(error));
      return 1;
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) existing = f.readAll();
    // A missing final newline is added, so the new entry does not join the last line.
    if (!existing.isEmpty() && !existing.endsWith('\n')) existing.append('\n');
  }
  QString error;
  // The combined text is parsed, which also catches conflicts between the new entry and existing
  // ones.
  if (!NutUsers::Parse(existing + line.toUtf8(), path.isEmpty() ? QStringLiteral("entry") : path, &error)) {
    std::fprintf(err, "kestrin: %s\n", qPrintable(error));
    return 2;
  }
  if (path.isEmpty()) {
    std::fputs(line.toUtf8().constData(), out);
    return 0;
  }
  // Created owner-only from the first byte: a hash must never sit in a readable file.
  const QByteArray bytes = line.toUtf8();
  // The 0600 mode applies only when the file is created; fchmod enforces it on an existing file
  // too. O_APPEND keeps the existing entries.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A short write counts as a failure.
  const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
  // errno is saved before getpwnam or fchown can overwrite it.
  int saved = errno;
  // A file of root's, 0600, is one the service cannot read: it would stop at start.
  const passwd* service = written && ::geteuid() == 0 ? ::getpwnam(serviceUser) : nullptr;
  const bool given = service && ::fchown(fd, service->pw_uid, service->pw_gid) == 0;
  if (service && !given) saved = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::fprintf(err, "kestrin: %s: cannot write the users file: %s\n", qPrintable(path), std::strerror(saved));
    return 1;
  }
  std::fprintf(err, "kestrin: added user %s to %s\n", qPrintable(name), qPrintable(path));
  if (given) {
    std::fprintf(err, "kestrin: %s now belongs to user %s, which the service runs as (readable by it only)\n",
                 qPrintable(path), serviceUser);
  } else if (service) {
    std::fprintf(err, "kestrin: %s: cannot give the file to user %s: %s; the service cannot read it until: chown %s: %s\n",
                 qPrintable(path), serviceUser, std::strerror(saved), serviceUser, qPrintable(path));
    return 1;
  } else if (::geteuid() == 0) {
    std::fprintf(err,
                 "kestrin: %s belongs to root, and there is no user %s here; a monitor running as another user "
                 "reads it only once given the file: chown USER: %s\n",
                 qPrintable(path), serviceUser, qPrintable(path));
  }
  return 0;
}

}  // namespace kestrin::nut
