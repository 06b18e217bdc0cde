/*
 * Runs one NUT client connection on the Qt event loop. Connect opens a plain socket, OnConnected
 * asks for STARTTLS unless TLS is off, StartTls moves that connection into a QSslSocket, and
 * AfterTls logs in and asks LIST CMD. Each line sent is queued as a Question, answers are matched
 * to the queue's front in order, and replyTimer_ bounds the wait. Fail tears everything down,
 * reports UpsLost and schedules Connect with a doubling delay.
 */
#include "nut_source.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <unistd.h>

#include "nut_wire.h"

#include <algorithm>

namespace kestrin::nutsource {

namespace {

constexpr qsizetype kLongestLine = 64 * 1024;

// Joins the words from index from on: {"ERR", "ACCESS-DENIED"} from 1 gives "ACCESS-DENIED", the
// reason of an ERR answer.
std::string Joined(const std::vector<std::string>& words, size_t from)
{
    std::string out;
    for (size_t i = from; i < words.size(); ++i)
        out += (out.empty() ? "" : " ") + words[i];
    return out;
}

}  // namespace

NutSource::NutSource(NutSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings))
{
    retry_.setSingleShot(true);
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(kReplyTimeoutMs);
    connect(&retry_, &QTimer::timeout, this, [this] { Connect(); });
    // One timer serves the connection attempt, the TLS handshake and every question; whichever is
    // pending when it fires ends the connection.
    connect(&replyTimer_, &QTimer::timeout, this, [this] {
        Fail(Name() + " did not answer within " + std::to_string(kReplyTimeoutMs / 1000) + " s");
    });
}

NutSource::~NutSource()
{
    // Signals are cut before abort so its disconnected and error signals cannot reach Fail during
    // destruction; the socket itself is a child of this object.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void NutSource::Start(SourceEvents& events)
{
    // events_ must be set before the first Connect, since every failure reports through it; Poll
    // does nothing until then.
    events_ = &events;
    Connect();
}

void NutSource::Notice(const std::string& message)
{
    // A server that stays away would otherwise repeat itself at every retry.
    if (message == lastNotice_)
        return;
    lastNotice_ = message;
    events_->LinkNotice(message);
}

void NutSource::Connect()
{
    // The old socket is detached before abort so its closing does not run Fail.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    // Per-connection state starts over, but retryMs_ is kept so the backoff continues across
    // attempts.
    ready_ = inList_ = commandsKnown_ = false;
    questions_.clear();
    buffer_.clear();
    commands_.clear();

    // A plain socket until the server agrees to STARTTLS: most NUT servers never offer it, and
    // the TLS library would otherwise be loaded (and the system's certificates read) for nothing.
    socket_ = new QTcpSocket(this);
    Watch(socket_);
    connect(socket_, &QTcpSocket::connected, this, [this] { OnConnected(); });
    replyTimer_.start();
    socket_->connectToHost(QString::fromStdString(settings_.address.host), settings_.address.port);
}

void NutSource::Watch(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this] { ReadLines(); });
    // Every replaced socket is detached first, so only socket_ is ever connected here, and it is
    // the one that failed.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        Fail("cannot reach " + Name() + ": " + socket_->errorString().toStdString());
    });
    connect(socket, &QTcpSocket::disconnected, this,
            [this] { Fail(Name() + " closed the connection"); });
}

void NutSource::StartTls()
{
    auto* tls = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!settings_.caFile.isEmpty())
        config.setCaCertificates(QSslCertificate::fromPath(settings_.caFile, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls->setSslConfiguration(config);
    // Taken over from the plain socket, the connection has no host name of its own to check
    // the certificate against.
    tls->setPeerVerifyName(QString::fromStdString(settings_.address.host));
    // The plain socket closes its own descriptor; the copy keeps the connection open.
    const int fd = ::dup(static_cast<int>(socket_->socketDescriptor()));
    // socket_ already points at the TLS socket when the plain one is detached and aborted, so its
    // closing cannot reach Fail and later handlers see the new socket.
    QTcpSocket* plain = std::exchange(socket_, tls);
    plain->disconnect(this);
    plain->abort();
    plain->deleteLater();
    Watch(tls);
    connect(tls, &QSslSocket::encrypted, this, [this] { OnEncrypted(); });
    connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        QString why;
        for (const QSslError& e : errors)
            why += (why.isEmpty() ? "" : "; ") + e.errorString();
        Fail("TLS with " + Name() + " failed: " + why.toStdString());
    });
    // If the duplicate failed or was not taken, it is closed here, and Fail aborts the TLS socket,
    // now socket_, and schedules a retry.
    if (fd < 0 || !tls->setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        Fail("cannot start TLS with " + Name());
        return;
    }
    // Bounds the handshake; OnEncrypted stops it, and sslErrors ends it through Fail.
    replyTimer_.start();
    tls->startClientEncryption();
}

void NutSource::Send(enum Ask ask, const std::string& line, Command request, std::string command)
{
    // The question is queued before writing because answers are matched in the order the lines
    // went out. An active timer is not restarted, so it keeps timing the oldest unanswered
    // question.
    questions_.push_back({ask, request, std::move(command)});
    socket_->write(QByteArray::fromStdString(line + "\n"));
    if (!replyTimer_.isActive())
        replyTimer_.start();
}

// Must only follow an answer to questions_.front(); the next question gets a fresh full timeout.
void NutSource::Answered()
{
    questions_.pop_front();
    if (questions_.empty())
        replyTimer_.stop();
    else
        replyTimer_.start();
}

void NutSource::OnConnected()
{
    replyTimer_.stop();
    // With TLS off no STARTTLS is asked; otherwise its answer in OnLine leads to StartTls,
    // AfterTls or Fail.
    if (settings_.tls == TlsMode::Off)
        AfterTls();
    else
        Send(Ask::StartTls, "STARTTLS");
}

void NutSource::OnEncrypted()
{
    replyTimer_.stop();
    AfterTls();
}

void NutSource::AfterTls()
{
    // A non-empty lastNotice_ means a problem was reported, so recovery is announced and the
    // notice cleared, which lets the same problem be reported again if it returns. everConnected_
    // adds " again" after the first success.
    ready_ = true;
    if (!lastNotice_.empty()) {
        lastNotice_.clear();
        events_->LinkNotice("connected to " + Name() + (everConnected_ ? " again" : ""));
    }
    everConnected_ = true;
    if (!settings_.user.empty()) {
        const auto* tls = qobject_cast<QSslSocket*>(socket_);
        // When the password may not go out, USERNAME is withheld too and only a notice is given.
        if (MaySendPassword(settings_.tls, tls && tls->isEncrypted(), socket_->peerAddress().isLoopback())) {
            Send(Ask::Username, "USERNAME " + QuoteNutWord(settings_.user));
            Send(Ask::Password, "PASSWORD " + QuoteNutWord(settings_.password));
        } else {
            Notice(Name() + " offers no STARTTLS, so the password is not sent over the network in "
                            "clear text and commands will be refused (--nut-tls off sends it anyway)");
        }
    }
    // commandsKnown_ turns true only at this list's END, so commands_ is trusted just for a
    // complete list.
    Send(Ask::ListCmd, "LIST CMD " + settings_.address.ups);
}

void NutSource::Poll(const PendingRequests& requests)
{
    if (!events_)
        return;
    const auto notSent = [&](Command request) {
        events_->RequestNotSent(request, "not connected to " + Name() +
                                             (lastNotice_.empty() ? "" : " (" + lastNotice_ + ")"));
    };
    // Not ready covers both no connection and a TLS handshake in progress; each wanted request is
    // reported as not sent, with the last notice as its reason.
    if (!ready_) {
        for (auto [wanted, request] : {std::pair{requests.silence, Command::Silence},
                                       std::pair{requests.shutdown, Command::Shutdown},
                                       std::pair{requests.powerOn, Command::PowerOn}})
            if (wanted)
                notSent(request);
        return;
    }
    // One question at a time about the readings: a server still busy with the last one gets
    // no second, and the reply timer decides when it is lost.
    const bool listing = std::any_of(questions_.begin(), questions_.end(),
                                     [](const Question& q) { return q.ask == Ask::ListVar; });
    if (!listing) {
        Send(Ask::ListVar, "LIST VAR " + settings_.address.ups);
        events_->Queried();
    }
    for (auto [wanted, request] : {std::pair{requests.silence, Command::Silence},
                                   std::pair{requests.shutdown, Command::Shutdown},
                                   std::pair{requests.powerOn, Command::PowerOn}}) {
        if (!wanted)
            continue;
        std::string why;
        // A refused or unfinished LIST CMD passes null here instead of a partial commands_.
        const std::string name =
            InstantCommandFor(request, commandsKnown_ ? &commands_ : nullptr, &why);
        if (name.empty())
            events_->RequestRefused(request, Name() + " " + why);
        else
            Send(Ask::InstCmd, "INSTCMD " + settings_.address.ups + " " + name, request, name);
    }
}

void NutSource::ReadLines()
{
    buffer_ += socket_->readAll();
    // socket_ is checked each turn because OnLine may call Fail, which nulls it.
    for (qsizetype nl; socket_ && (nl = buffer_.indexOf('\n')) >= 0;) {
        std::string line = buffer_.left(nl).toStdString();
        buffer_.remove(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        QTcpSocket* before = socket_;
        OnLine(line);
        if (socket_ != before || (!ready_ && questions_.empty()))
            return;  // the connection was dropped or is being encrypted: the rest is not ours
    }
    // Only the text still waiting for a newline is measured, and an early return above skips the
    // check.
    if (buffer_.size() > kLongestLine)
        Fail(Name() + " sent an over-long line");
}

// Consumes one line of a LIST answer of kind "VAR" or "CMD" for the configured UPS. BEGIN and END
// toggle inList_, and entries inside fill vars_ or commands_. Anything else returns false, which
// makes OnLine report an unexpected answer. A VAR line needs exactly four words, so its value must
// be one word after SplitNutLine.
bool NutSource::OnListLine(const std::vector<std::string>& words, const char* kind)
{
    const std::string& ups = settings_.address.ups;
    if (words.size() == 4 && words[0] == "BEGIN" && words[1] == "LIST" && words[2] == kind &&
        words[3] == ups) {
        inList_ = true;
        return true;
    }
    if (words.size() == 4 && words[0] == "END" && words[1] == "LIST" && words[2] == kind &&
        words[3] == ups) {
        inList_ = false;
        return true;
    }
    if (!inList_)
        return false;
    if (std::string_view(kind) == "VAR" && words.size() == 4 && words[0] == "VAR" &&
        words[1] == ups) {
        vars_[words[2]] = words[3];
        return true;
    }
    if (std::string_view(kind) == "CMD" && words.size() == 3 && words[0] == "CMD" &&
        words[1] == ups) {
        commands_.insert(words[2]);
        return true;
    }
    return false;
}

void NutSource::OnLine(const std::string& line)
{
    const auto words = SplitNutLine(line);
    // A line with no question waiting, one SplitNutLine cannot parse, or an empty one ends the
    // connection.
    if (questions_.empty() || !words || words->empty()) {
        Fail("unexpected answer from " + Name() + ": " + line.substr(0, 200));
        return;
    }
    const Question question = questions_.front();
    // Inside a list, lines are entries, so ERR is read as an error only outside one.
    const bool error = !inList_ && words->front() == "ERR";
    const std::string reason = error ? Joined(*words, 1) : std::string();

    switch (question.ask) {
    case Ask::StartTls:
        Answered();
        if (!error && words->front() == "OK") {
            // Nothing more is said until the handshake is done; its end sends the login.
            ready_ = false;
            StartTls();
            return;
        }
        // Any answer but OK, an ERR included, means the server will not encrypt: Required stops
        // here, and Optional goes on in clear text.
        if (settings_.tls == TlsMode::Required) {
            Fail(Name() + " does not offer STARTTLS (" + (error ? reason : line) +
                 ") and nut-tls is required; not talking to it in clear text");
            return;
        }
        AfterTls();
        return;
    case Ask::Username:
    case Ask::Password:
        Answered();
        if (error)
            Notice("login to " + Name() + " as " + settings_.user + " refused: " + reason);
        return;
    case Ask::ListCmd:
        // An error leaves commandsKnown_ false, so later requests go out by their usual names.
        if (error) {
            Answered();
            return;
        }
        if (!OnListLine(*words, "CMD"))
            break;
        // The question is answered only at END, and list lines do not restart the reply timer, so
        // the whole list counts against one timeout.
        if (!inList_ && words->front() == "END") {
            commandsKnown_ = true;
            Answered();
        }
        return;
    case Ask::ListVar:
        // The server did answer, so the backoff resets even though the UPS is unreachable; the
        // partly gathered vars_ are dropped and the connection stays.
        if (error) {
            Answered();
            retryMs_ = kFirstRetryMs;
            vars_.clear();
            // DATA-STALE, DRIVER-NOT-CONNECTED, UNKNOWN-UPS: the server is there, the UPS is not.
            Notice(Name() + ": " + reason);
            events_->UpsLost();
            return;
        }
        if (!OnListLine(*words, "VAR"))
            break;
        if (!inList_ && words->front() == "END") {
            Answered();
            // Only a server that answers for the UPS earns a quick reconnection: one that
            // accepts and then drops every newcomer would otherwise be redialled every second.
            retryMs_ = kFirstRetryMs;
            const NutVars vars = std::exchange(vars_, {});
            const auto frame = MapNutVariables(vars);
            if (frame) {
                // A notice starting with "Name: " came from an ERR answer for this UPS; clearing
                // it lets that error be reported again if it recurs.
                if (lastNotice_.rfind(Name() + ": ", 0) == 0)
                    lastNotice_.clear();
                events_->ReadingArrived(*frame);
            } else {
                // A WAIT, missing or blank status counts as a lost UPS, and the notice quotes what
                // the server gave.
                const auto status = vars.find("ups.status");
                Notice(Name() + " does not know the UPS's state yet" +
                       (status == vars.end() ? std::string(" (no ups.status)")
                                             : " (ups.status \"" + status->second + "\")"));
                events_->UpsLost();
            }
        }
        return;
    case Ask::InstCmd:
        Answered();
        if (error)
            events_->RequestRefused(question.request,
                                    Name() + " refused " + question.command + ": " + reason);
        return;
    }
    Fail("unexpected answer from " + Name() + ": " + line.substr(0, 200));
}

void NutSource::Fail(const std::string& reason)
{
    // A null socket_ means the connection is already down, so a second failure from the same line
    // or signal does nothing.
    if (!socket_)
        return;
    QTcpSocket* dead = socket_;
    socket_ = nullptr;
    dead->disconnect(this);
    dead->abort();
    dead->deleteLater();
    replyTimer_.stop();
    // Only INSTCMD questions are reported, since each carries an operator's request; the rest go
    // with the connection.
    for (const Question& q : questions_)
        if (q.ask == Ask::InstCmd)
            events_->RequestNotSent(q.request, "the connection to " + Name() +
                                                   " ended before it answered " + q.command);
    questions_.clear();
    ready_ = inList_ = false;
    vars_.clear();
    events_->UpsLost();
    Notice(reason + "; retrying");
    // Successive delays run 1, 2, 4, 8 and 16 s, then 30 s for every later attempt, until an
    // answered LIST VAR resets retryMs_ to kFirstRetryMs.
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
}

}  // namespace kestrin::nutsource
