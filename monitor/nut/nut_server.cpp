/*
 * Builds the network server for one or several UPSes and starts it. The constructors keep the
 * served list and make one snapshot per UPS. Start loads the users file and the TLS certificate,
 * opens a nonblocking listening socket and records the port actually bound. It then publishes
 * current readings and hands the socket, the per-UPS session settings, the snapshots and two hooks
 * to a NutLoop running on its own thread. The hooks only queue log lines and instant-command
 * requests back onto this QObject's thread. Two free functions size the client limit from the
 * process's open-file limit.
 */
#include "nut_server.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nut_loop.h"
#include "nut_tls.h"

namespace kestrin::nut {

namespace {

// Subtracted from the open-file limit in DefaultNutMaxClients.
constexpr int kReservedDescriptors = 256;

}  // namespace

// Delegates with a one-entry list that uses options.upsName and the default description.
NutServer::NutServer(UpsAccess& ups, NutServerOptions options, LogSink log, QObject* parent)
    : NutServer(std::vector<NutServedUps>{{options.upsName, std::string(kNutDefaultDescription), &ups}}, options,
                std::move(log), parent) {}

NutServer::NutServer(std::vector<NutServedUps> ups, NutServerOptions options, LogSink log, QObject* parent)
    : QObject(parent), ups_(std::move(ups)), options_(std::move(options)), log_(std::move(log)) {
  for (std::size_t i = 0; i < ups_.size(); ++i) snapshots_.push_back(std::make_unique<NutSnapshot>());
}

// The loop's hooks capture `this`, so the loop is stopped here while every other member and the
// QObject itself are still whole.
NutServer::~NutServer() { loop_.reset(); }

void NutServer::Log(const QString& text) const {
  if (log_)
    log_(text);
  else
    std::fprintf(stderr, "kestrin: nut: %s\n", qPrintable(text));
}

int NutServer::ClientCount() const { return loop_ ? loop_->ClientCount() : 0; }
int NutServer::LoginCount() const { return loop_ ? loop_->LoginCount() : 0; }
int NutServer::LoginCount(std::size_t ups) const { return loop_ ? loop_->LoginCount(ups) : 0; }

void NutServer::Publish() {
  for (std::size_t i = 0; i < ups_.size(); ++i) Publish(i);
}

void NutServer::Publish(std::size_t ups) {
  // An out-of-range index or a UPS without access is ignored, so a publish can never touch a
  // snapshot that does not exist.
  if (ups < ups_.size() && ups_[ups].access) snapshots_[ups]->Publish(ups_[ups].access->Readings());
}

bool NutServer::Start(QString* error) {
  // With no users file, users_ stays empty and the loop gets a null user list, for which
  // CheckNutCredentials always returns false.
  if (!options_.usersFile.isEmpty()) {
    users_ = NutUsers::Load(options_.usersFile, error);
    if (!users_) return false;
  }
  // True only when exactly one of the two is given.
  if (options_.certFile.isEmpty() != options_.keyFile.isEmpty()) {
    *error = QStringLiteral("--nut-cert and --nut-key go together: STARTTLS needs both the certificate and its key");
    return false;
  }
  if (!options_.certFile.isEmpty()) {
    std::string why;
    tls_ = LoadNutTls(options_.certFile.toStdString(), options_.keyFile.toStdString(), &why);
    if (!tls_) {
      *error = QString::fromStdString(why);
      return false;
    }
  }

  const auto cannotListen = [&](int code) {
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(QString::fromStdString(options_.address.ToString()))
                 .arg(options_.port)
                 .arg(QString::fromLocal8Bit(std::strerror(code)));
    return false;
  };
  sockaddr_storage address{};
  const socklen_t length = options_.address.ToSockaddr(options_.port, &address);
  // ToSockaddr returns length 0 when it cannot form an address, reported as EINVAL.
  if (length == 0) return cannotListen(EINVAL);
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return cannotListen(errno);
  const int on = 1;
  // Lets a restarted server bind the port while connections from the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int code = errno;
    ::close(fd);
    return cannotListen(code);
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  // Reads back the port actually bound: with options.port 0 the kernel picks one, and port_
  // reports it.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(bound).sin_port);

  // Published before the loop starts, so the first client already sees readings rather than empty
  // snapshots.
  Publish();
  NutSessionConfig session;
  std::vector<const NutSnapshot*> snapshots;
  for (std::size_t i = 0; i < ups_.size(); ++i) {
    session.ups.push_back({ups_[i].name, ups_[i].description});
    snapshots.push_back(snapshots_[i].get());
  }
  session.tlsAvailable = tls_ != nullptr;
  NutLoopLimits limits;
  // Limits with no counterpart in the options, such as newcomersHeld, keep the NutLoopLimits
  // defaults.
  limits.maxClients = options_.maxClients;
  limits.maxLineLength = options_.maxLineLength;
  limits.idleTimeout = options_.idleTimeout;
  limits.anonymousTimeout = options_.anonymousTimeout;
  limits.newcomerTimeout = options_.newcomerTimeout;
  NutLoopHooks hooks;
  // Both hand their work to this object's thread; the loop never waits for it.
  hooks.log = [this](std::string line) {
    // The string is turned into a QString on the loop's thread; the queued call then logs it on
    // this object's thread.
    QMetaObject::invokeMethod(this, [this, text = QString::fromStdString(line)] { Log(text); }, Qt::QueuedConnection);
  };
  hooks.request = [this](std::size_t ups, std::vector<UpsRequest> requests, std::function<void()> done) {
    QMetaObject::invokeMethod(
        this,
        [this, ups, requests = std::move(requests), done = std::move(done)] {
          // Only the UPS the client named: the others never hear of it.
          if (ups < ups_.size() && ups_[ups].access)
            for (UpsRequest r : requests) ups_[ups].access->Request(r);
          // Called whether or not the index was valid, so the loop is always told the work is
          // finished.
          done();
        },
        Qt::QueuedConnection);
  };
  loop_ = std::make_unique<NutLoop>(fd, limits, session, users_ ? &*users_ : nullptr, tls_.get(), std::move(snapshots),
                                    std::move(hooks));
  std::string why;
  if (!loop_->Start(&why)) {
    loop_.reset();  // closes the socket
    *error = QString::fromStdString(why);
    return false;
  }
  QStringList names;
  for (const NutServedUps& ups : ups_) names << QString::fromStdString(ups.name);
  Log(QStringLiteral("serving UPS%1 %2 on %3:%4%5")
          .arg(names.size() > 1 ? QStringLiteral("es") : QString(), names.join(QStringLiteral(", ")),
               QString::fromStdString(options_.address.ToString()))
          .arg(port_)
          .arg(tls_ ? QStringLiteral(" (STARTTLS offered)") : QString()));
  return true;
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  // Leaves the limit alone when it cannot be read or the soft limit already equals the hard one.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int DefaultNutMaxClients() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  // An unlimited soft limit counts as 2^20, and any limit is capped there. Soft 1024 gives
  // 1024−256 = 768 clients, and soft 200 gives −56, which is floored to 16. An unreadable limit
  // gives 64.
  const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_cur;
  const long long room = static_cast<long long>(std::min<rlim_t>(soft, rlim_t(1) << 20)) - kReservedDescriptors;
  return static_cast<int>(std::max(16LL, room));
}

}  // namespace kestrin::nut
