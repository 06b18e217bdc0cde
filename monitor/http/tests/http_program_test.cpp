// The kestrin program with --http-listen on loopback, read by the real curl and upsc.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "nut_test_support.h"

namespace kestrin::http {
namespace {

using nut::testing::RunClient;
using nut::testing::WaitUntil;

// Path of the built program, taken from KESTRIN_BUILD_DIR; if the variable is unset the path
// becomes "/monitor/kestrin", and SetUp then fails every test with that path in the message.
QString Kestrin() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// Finds an unused loopback port by listening on port 0 and reading back the port the kernel chose.
// The probe closes when it goes out of scope, so the port is only likely to be free when the
// monitor binds it later.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One monitor on a simulator, with the NUT server and the HTTP face side by side.
class Monitor {
public:
    // The extra arguments come before the fixed ones. The fixed manufacturer holds double quotes,
    // which the first test reads back through JSON. up is true only when stderr announced "http:
    // listening" and the process was still running afterwards. A program that exits early, or
    // never announces itself within WaitUntil's limit, leaves up false, and err holds its stderr
    // for the failure message.
    explicit Monitor(QStringList extra = {})
    {
        const QStringList args = QStringList{"--headless", "--simulate"} + extra +
                                 QStringList{"--poll-ms", "200", "--refresh-ms", "200", "--no-history", "--ups-mfr",
                                             "Acme \"Power\"", "--ups-model", "T10", "--nut-listen",
                                             QStringLiteral("127.0.0.1:%1").arg(nutPort), "--http-listen",
                                             QStringLiteral("127.0.0.1:%1").arg(httpPort)};
        process.start(Kestrin(), args);
        // Each poll appends the new stderr output to err rather than replacing it, so the whole
        // log stays available to the tests' assertions.
        up = WaitUntil([&] {
            err += process.readAllStandardError();
            return err.contains("http: listening") || process.state() == QProcess::NotRunning;
        }) && process.state() == QProcess::Running;
    }
    // Ending the process and waiting up to 5 s keeps one test's monitor from still holding its
    // ports while the next test starts another.
    ~Monitor()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // path must begin with "/" because it is appended directly after the port.
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(path); }
    // Status code, then the body.
    std::pair<int, QByteArray> Curl(QStringList args) const
    {
        // The -w option makes curl print a newline and the status code after the body, so the last
        // newline splits the two. For example, the output {"a":1}\n200 gives status 200 and body
        // {"a":1}. When curl cannot connect, %{http_code} prints 000, which reads as status 0.
        const auto r = RunClient("curl", QStringList{"-s", "-w", "\n%{http_code}"} + args);
        const QByteArray out = r.out.toUtf8();
        const qsizetype cut = out.lastIndexOf('\n');
        return {out.mid(cut + 1).toInt(), out.left(cut)};
    }
    // A body that is not a JSON object parses to an empty object, so lookups on it read as false,
    // 0 or "" instead of failing here.
    QJsonObject Get(const QString& path) const
    {
        return QJsonDocument::fromJson(Curl({Url(path)}).second).object();
    }

    // Members are initialised in declaration order before the constructor body runs, so both ports
    // are already chosen when the constructor builds the listen arguments.
    quint16 nutPort = FreePort();
    quint16 httpPort = FreePort();
    QProcess process;
    QByteArray err;
    bool up = false;
};

class HttpProgram : public ::testing::Test {
protected:
    // A missing program counts as a failure, because the build should have produced it. A missing
    // curl only skips the test.
    void SetUp() override
    {
        if (!QFile::exists(Kestrin()))
            GTEST_FAIL() << "no program at " << Kestrin().toStdString();
        if (!QFile::exists("/usr/bin/curl"))
            GTEST_SKIP() << "curl is not installed";
    }
};

TEST_F(HttpProgram, TheJsonApiReadsWhatUpscReadsFromTheSameProcess)
{
    if (!QFile::exists("/usr/bin/upsc"))
        GTEST_SKIP() << "Debian's nut-client is not installed";
    Monitor m;
    ASSERT_TRUE(m.up) << m.err.toStdString();
    // The variables are compared only once the monitor reports it is communicating, so that both
    // readers see a populated set.
    ASSERT_TRUE(WaitUntil([&] { return m.Get("/api/v1/ups/ups")["communicating"].toBool(); }));
    const QJsonObject vars = m.Get("/api/v1/ups/ups")["variables"].toObject();
    const auto upsc = RunClient("upsc", {QStringLiteral("ups@127.0.0.1:%1").arg(m.nutPort)});
    int compared = 0;
    // upsc prints one "name: value" line per variable. Lines without ": " are ignored.
    for (const QString& line : upsc.out.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            continue;
        const QString name = line.left(colon), value = line.mid(colon + 2);
        ASSERT_TRUE(vars.contains(name)) << name.toStdString() << " is served to NUT clients only";
        const QJsonValue json = vars[name];
        // JSON numbers are turned back into text with QString::number, so a reading of 230.0
        // becomes "230" and must equal upsc's text exactly. JSON strings are compared as they
        // stand.
        EXPECT_EQ(json.isDouble() ? QString::number(json.toDouble()) : json.toString(), value) << name.toStdString();
        ++compared;
    }
    // Every counted line matched a JSON key, so equal counts mean the JSON holds no variable that
    // upsc did not print.
    EXPECT_EQ(compared, vars.size()) << upsc.out.toStdString();
    EXPECT_EQ(vars["device.mfr"].toString(), "Acme \"Power\"");
    EXPECT_GT(vars["input.voltage"].toDouble(), 0);
}

TEST_F(HttpProgram, KeepsConnectionsAliveAndAnswersOverLimitsWithHttpsOwnCodes)
{
    Monitor m;
    ASSERT_TRUE(m.up) << m.err.toStdString();
    // Both URLs go on one curl command. %{num_connects} prints the number of new connections for
    // each transfer, so "1 0" means the second transfer reused the first one's connection.
    const auto two = RunClient("curl", {"-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects} ",
                                        m.Url("/metrics"), m.Url("/api/v1/ups")});
    EXPECT_EQ(two.out.trimmed(), "1 0") << "the second request took a new connection";

    // Three inputs go past the limits: a 9000-byte header, a 9000-byte query string and a
    // 100,000-byte body written to a file. Each case expects its own status, and every answer must
    // be a JSON object with an "error" key.
    const QByteArray big(9000, 'a');
    QTemporaryDir dir;
    QFile body(dir.filePath("body"));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(QByteArray(100'000, 'x'));
    body.close();
    struct Case {
        QStringList args;
        int status;
    } cases[] = {
        {{"-H", "X-Big: " + big, m.Url("/metrics")}, 431},
        {{m.Url("/metrics?x=" + big)}, 414},
        {{"-X", "POST", "--data-binary", "@" + body.fileName(), m.Url("/api/v1/ups/ups/commands/beeper.mute")}, 413},
        {{m.Url("/api/v1/ups/nobody")}, 404},
        {{"-X", "PUT", m.Url("/api/v1/ups")}, 405},
        {{m.Url("/api/v1/ups/ups/events?since=soon")}, 400},
    };
    for (const Case& c : cases) {
        const auto [status, text] = m.Curl(c.args);
        EXPECT_EQ(status, c.status) << c.args.join(' ').left(120).toStdString();
        EXPECT_TRUE(QJsonDocument::fromJson(text).object().contains("error")) << text.toStdString();
    }
}

TEST_F(HttpProgram, IdleAndTricklingClientsCostTheirOwnConnectionsOnly)
{
    Monitor m;
    ASSERT_TRUE(m.up) << m.err.toStdString();
    // Raises the soft open-file limit to the hard limit so that this process can hold all 2000
    // client sockets at once.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> crowd;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m.httpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Even-numbered connections stay silent. Odd-numbered ones send the start of a request and
    // then stop, so the server holds both idle and trickling clients while curl makes its own
    // request.
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << "socket " << i;
        crowd.push_back(fd);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << "connect " << i;
        static const char partial[] = "GET /metrics HTTP/1.1\r\nX-Slow: ";  // never finishes its headers
        if (i % 2)
            ASSERT_GT(::write(fd, partial, sizeof partial - 1), 0);
    }
    // curl is given 5 s, so a server that was tied up by the crowd fails here instead of hanging
    // the test.
    const auto [status, text] = m.Curl({"--max-time", "5", m.Url("/metrics")});
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(text.contains("ups_communicating{ups=\"ups\"}"));
    // A request that never ends is closed at its time limit (10 s), with nothing answered.
    pollfd trickler{crowd[1], POLLIN, 0};
    ASSERT_EQ(::poll(&trickler, 1, 20'000), 1);
    char byte;
    EXPECT_EQ(::read(crowd[1], &byte, 1), 0);
    for (const int fd : crowd)
        ::close(fd);
}

TEST_F(HttpProgram, AMainsFailureReachesTheStreamAndLastEventIdResumes)
{
    QTemporaryDir dir;
    QFile scenario(dir.filePath("mains.scenario"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write("3 mains fail\n");
    scenario.close();
    // The scenario file is passed as an extra argument to the program.
    Monitor m({scenario.fileName()});
    ASSERT_TRUE(m.up) << m.err.toStdString();
    QTcpSocket stream;
    stream.connectToHost(QHostAddress::LocalHost, m.httpPort);
    // A raw socket lets the test read the server-sent event stream as it arrives. curl would not
    // return until the stream ended.
    stream.write("GET /api/v1/ups/ups/stream HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray seen;
    // Waits up to 20 s for an event whose status starts with "OB". All bytes read so far are kept
    // in seen, so the header checks below see the whole start of the response.
    ASSERT_TRUE(WaitUntil([&] {
        stream.waitForReadyRead(50);
        seen += stream.readAll();
        return seen.contains("\"status\":\"OB");
    }, 20000)) << seen.toStdString();
    EXPECT_TRUE(seen.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(seen.contains("Content-Type: text/event-stream"));
    // Right after the blank line that ends the headers, the stream must send the retry hint and
    // then a reading event.
    EXPECT_TRUE(seen.contains("\r\n\r\nretry: 2000\n\nevent: reading\n"));

    // Every line the events route holds comes again after the first one's id, in order.
    const QJsonObject events = m.Get("/api/v1/ups/ups/events");
    const auto lines = events["events"].toArray();
    ASSERT_GE(lines.size(), 2);
    // The id arrives as a JSON number, so it is read as a double and printed as an integer. This
    // gives the same text as the stream's "id: N" lines.
    const QString firstId = QString::number(static_cast<qint64>(lines[0].toObject()["id"].toDouble()));
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, m.httpPort);
    again.write("GET /api/v1/ups/ups/stream HTTP/1.1\r\nLast-Event-ID: " + firstId.toUtf8() + "\r\n\r\n");
    QByteArray resumed;
    const QString lastLine = lines[lines.size() - 1].toObject()["line"].toString();
    ASSERT_TRUE(WaitUntil([&] {
        again.waitForReadyRead(50);
        resumed += again.readAll();
        return resumed.contains(lastLine.toUtf8());
    })) << resumed.toStdString();
    // Each later id must appear at or after the position of the one before it, so the ids must
    // come in order. A missing id gives -1, which fails the check.
    qsizetype at = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray id = "id: " + QByteArray::number(static_cast<qint64>(lines[i].toObject()["id"].toDouble()));
        const qsizetype found = resumed.indexOf(id, at);
        EXPECT_GT(found, at - 1) << id.toStdString() << " missing or out of order";
        at = found;
    }
    // The trailing newline makes this match only the first id itself, not longer ids that start
    // with the same digits.
    EXPECT_FALSE(resumed.contains("id: " + firstId.toUtf8() + "\n"));
}

TEST_F(HttpProgram, CommandsNeedAValidLogin)
{
    QTemporaryDir dir;
    const QString users = dir.filePath("users");
    QProcess hash;
    // The lines written to stdin answer the program's prompts: user op, the allowed command
    // beeper.mute, and the password secret given twice.
    hash.start(Kestrin(), {"--hash-password", "--nut-users", users});
    hash.write("op\nbeeper.mute\nsecret\nsecret\n");
    hash.closeWriteChannel();
    ASSERT_TRUE(hash.waitForFinished(30000));
    ASSERT_EQ(hash.exitCode(), 0) << hash.readAllStandardError().toStdString();
    Monitor m({"--nut-users", users});
    ASSERT_TRUE(m.up) << m.err.toStdString();
    // No login, a wrong password, an unknown user and an unreadable Basic header all give 401. A
    // valid user asking for a command it may not use gets 403, an unknown command gets 404, and
    // the allowed command is accepted with 202.
    struct Case {
        QStringList login;
        QString command;
        int status;
    } cases[] = {
        {{}, "beeper.mute", 401},
        {{"-u", "op:wrong"}, "beeper.mute", 401},
        {{"-u", "nobody:secret"}, "beeper.mute", 401},
        {{"-H", "Authorization: Basic !!!"}, "beeper.mute", 401},
        {{"-u", "op:secret"}, "load.off", 403},
        {{"-u", "op:secret"}, "no.such", 404},
        {{"-u", "op:secret"}, "beeper.mute", 202},
    };
    for (const Case& c : cases) {
        const auto [status, text] = m.Curl(c.login + QStringList{"-X", "POST", m.Url("/api/v1/ups/ups/commands/" + c.command)});
        EXPECT_EQ(status, c.status) << c.login.join(' ').toStdString() << " " << c.command.toStdString() << " "
                                    << text.toStdString();
    }
    // -i puts the response headers into the text, so the Basic challenge sent with a 401 can be
    // checked.
    const auto [status, text] = m.Curl({"-i", "-X", "POST", m.Url("/api/v1/ups/ups/commands/beeper.mute")});
    EXPECT_TRUE(text.contains("WWW-Authenticate: Basic realm=\"kestrin\"")) << text.toStdString();
}

// Users file with one user who may only silence the alarm.
QString MakeUsers(const QTemporaryDir& dir)
{
    // Returns an empty string when the program exits nonzero, and callers assert against that. A
    // timeout is not checked separately.
    const QString users = dir.filePath("users");
    QProcess hash;
    hash.start(Kestrin(), {"--hash-password", "--nut-users", users});
    hash.write("op\nbeeper.mute\nsecret\nsecret\n");
    hash.closeWriteChannel();
    hash.waitForFinished(30000);
    return hash.exitCode() == 0 ? users : QString();
}

// With a login required, only the page at "/" and the session route answer without credentials.
// Every reading route, the stream and /metrics give 401 until a valid Basic login is sent.
TEST_F(HttpProgram, WithLoginRequiredOnlyThePageShellAndTheLoginAreOpen)
{
    QTemporaryDir dir;
    const QString users = MakeUsers(dir);
    ASSERT_FALSE(users.isEmpty());
    Monitor m({"--nut-users", users, "--http-login-required"});
    ASSERT_TRUE(m.up) << m.err.toStdString();
    struct Case {
        QStringList login;
        QString path;
        int status;
    } cases[] = {
        {{}, "/", 200},
        {{}, "/api/v1/session", 200},
        {{}, "/api/v1/ups", 401},
        {{}, "/api/v1/ups/ups", 401},
        {{}, "/api/v1/ups/ups/events", 401},
        {{}, "/api/v1/ups/ups/stream", 401},
        {{}, "/metrics", 401},
        {{"-u", "op:wrong"}, "/metrics", 401},
        {{"-u", "op:secret"}, "/metrics", 200},
        {{"-u", "op:secret"}, "/api/v1/ups", 200},
    };
    for (const Case& c : cases) {
        const auto [status, text] = m.Curl(c.login + QStringList{"-m", "5", m.Url(c.path)});
        EXPECT_EQ(status, c.status) << c.login.join(' ').toStdString() << " " << c.path.toStdString() << " "
                                    << text.left(200).toStdString();
    }
    // The page's own way in: a session cookie from the login form opens the readings.
    const QString jar = dir.filePath("cookies");
    // -c stores the cookies from the login answer in the jar file, and -b sends them with later
    // requests. This is how the session cookie stands in for Basic credentials.
    const auto [login, loginText] =
        m.Curl({"-c", jar, "-H", "Content-Type: application/json", "-d", R"({"user":"op","password":"secret"})",
                m.Url("/api/v1/session")});
    ASSERT_EQ(login, 200) << loginText.toStdString();
    const auto [status, text] = m.Curl({"-b", jar, m.Url("/api/v1/ups")});
    EXPECT_EQ(status, 200) << text.toStdString();
    // Even with a valid session, the session route still reports that a login is required.
    EXPECT_TRUE(QJsonDocument::fromJson(m.Curl({"-b", jar, m.Url("/api/v1/session")}).second)["loginRequired"].toBool());
}

TEST_F(HttpProgram, LoginRequiredWithoutUsersIsRefusedAtStart)
{
    // The program is expected to exit at start, so up stays false and err holds the reason.
    Monitor m({"--http-login-required"});
    EXPECT_FALSE(m.up);
    EXPECT_TRUE(m.err.contains("--http-login-required needs --nut-users")) << m.err.toStdString();
}

}  // namespace
}  // namespace kestrin::http
