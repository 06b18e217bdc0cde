// The kestrin program with --http-cert and --http-key: the real curl and openssl as clients, a
// certificate made by openssl for each test, and a non-loopback address of this machine for
// what the listener takes from another host.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "nut_test_support.h"

namespace kestrin::http {
namespace {

using nut::testing::RunClient;
using nut::testing::WaitUntil;

QString Kestrin() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// An address of this machine that is not loopback: a peer there is another host as far as the
// listener can tell.
QString OtherAddress()
{
    // Returns the first IPv4 address that is not loopback, or an empty string when there is none.
    // The second test skips on an empty string.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return {};
}

// A self-signed certificate for localhost, 127.0.0.1 and `other`, which is its own CA.
bool MakeCertificate(const QString& key, const QString& cert, const QString& other)
{
    // The certificate also names the non-loopback address when there is one, so curl can check the
    // certificate when it connects through that address. -nodes leaves the key unencrypted, so the
    // program can read it without a passphrase.
    QString names = "subjectAltName=DNS:localhost,IP:127.0.0.1";
    if (!other.isEmpty())
        names += ",IP:" + other;
    return RunClient("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                 "-addext", names})
               .exitCode == 0;
}

struct Monitor {
    QProcess process;
    QByteArray err;
    bool up = false;
    // Only a process that is still running is terminated. The certificate-error test expects its
    // processes to have ended on their own.
    ~Monitor()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
    // Until the listener is up or the program has ended.
    void Start(const QStringList& args)
    {
        process.start(Kestrin(), QStringList{"--headless", "--simulate", "--poll-ms", "200", "--refresh-ms", "200",
                                             "--no-history", "--no-event-log"} +
                                     args);
        // Waits up to 20 s. up needs both the "http: listening" line and a running process, so a
        // program that exits at start leaves up false, with whatever it wrote to stderr so far
        // kept in err.
        up = WaitUntil(
                 [&] {
                     err += process.readAllStandardError();
                     return err.contains("http: listening") || process.state() == QProcess::NotRunning;
                 },
                 20000) &&
             process.state() == QProcess::Running && err.contains("http: listening");
    }
};

class HttpsProgram : public ::testing::Test {
protected:
    // Each test gets a fresh key and certificate in its own temporary directory. WriteOpUsers
    // writes the users file that the login tests read, with beeper.mute allowed.
    void SetUp() override
    {
        if (!QFile::exists(Kestrin()))
            GTEST_FAIL() << "no program at " << Kestrin().toStdString();
        if (!QFile::exists("/usr/bin/curl") || !QFile::exists("/usr/bin/openssl"))
            GTEST_SKIP() << "curl or openssl is not installed";
        other = OtherAddress();
        key = dir.filePath("key.pem");
        cert = dir.filePath("cert.pem");
        ASSERT_TRUE(MakeCertificate(key, cert, other));
        users = nut::testing::WriteOpUsers(dir, {"beeper.mute"});
    }

    // Status code, then headers and body.
    static std::pair<int, QByteArray> Curl(QStringList args)
    {
        // -i puts the response headers ahead of the body. The status code curl appends after the
        // last newline is split off and returned separately.
        const auto r = RunClient("curl", QStringList{"-s", "-i", "-w", "\n%{http_code}"} + args);
        const QByteArray out = r.out.toUtf8();
        const qsizetype cut = out.lastIndexOf('\n');
        return {out.mid(cut + 1).toInt(), out.left(cut)};
    }

    QTemporaryDir dir;
    QString other, key, cert, users;
};

TEST_F(HttpsProgram, ServesMetricsAndTheApiOverHttpsAndAnswersPlainHttpWithAClearRefusal)
{
    Monitor m;
    const quint16 port = FreePort();
    m.Start({"--http-listen", QStringLiteral("127.0.0.1:%1").arg(port), "--http-cert", cert, "--http-key", key});
    ASSERT_TRUE(m.up) << m.err.toStdString();
    // The startup log must report that the listener serves HTTPS only.
    EXPECT_TRUE(m.err.contains("(HTTPS only)")) << m.err.toStdString();
    const QString base = QStringLiteral("https://localhost:%1").arg(port);
    const QStringList ca{"--cacert", cert};

    // Waits until the API, reached over TLS with the test certificate as the CA, reports that the
    // UPS is communicating.
    ASSERT_TRUE(WaitUntil([&] { return Curl(ca + QStringList{base + "/api/v1/ups/ups"}).second.contains("\"communicating\":true"); }));
    const auto [metricsStatus, metrics] = Curl(ca + QStringList{base + "/metrics"});
    EXPECT_EQ(metricsStatus, 200);
    EXPECT_TRUE(metrics.contains("\nups_")) << metrics.toStdString();

    // The certificate is what the handshake offered: without the CA curl will not trust it.
    EXPECT_EQ(RunClient("curl", {"-s", "-o", "/dev/null", base + "/metrics"}).exitCode, 60);

    // Plain HTTP sent to the TLS port still gets an HTTP answer: 400 with a text that names HTTPS.
    const auto [plainStatus, plain] = Curl({QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
    EXPECT_EQ(plainStatus, 400);
    EXPECT_TRUE(plain.contains("HTTPS only")) << plain.toStdString();

    // Keep-alive through the relay: two requests on one connection, both answered.
    const auto twice = RunClient("curl", ca + QStringList{"-s", "-o", "/dev/null", "-o", "/dev/null", "-w",
                                                            "%{http_code} %{num_connects}\n", base + "/api/v1/ups",
                                                            base + "/api/v1/ups"});
    EXPECT_EQ(twice.out, "200 1\n200 0\n");

    // A client that starts a handshake and then stalls costs its own connection only, and only
    // for the handshake's time limit.
    QTcpSocket stalled;
    // This connection sends three bytes of a handshake and stops. A normal HTTPS request must
    // still be answered at once, and the stalled socket must be closed by the server within 15 s,
    // with the program still running afterwards.
    stalled.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(stalled.waitForConnected(5000));
    stalled.write("\x16\x03\x01", 3);  // the start of a ClientHello
    stalled.flush();
    EXPECT_EQ(Curl(ca + QStringList{base + "/api/v1/ups"}).first, 200);
    EXPECT_TRUE(WaitUntil([&] { return stalled.state() == QAbstractSocket::UnconnectedState; }, 15000));
    EXPECT_EQ(m.process.state(), QProcess::Running);
}

TEST_F(HttpsProgram, APasswordFromAnotherHostIsTakenOverHttpsOnlyAndTheCookieIsSecure)
{
    if (other.isEmpty())
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address to test another host's view with";
    Monitor https, plain;
    const quint16 tlsPort = FreePort(), plainPort = FreePort();
    // Two programs listen on all addresses, one with TLS and one without. Both are reached through
    // the non-loopback address, so each sees its client as another host.
    https.Start({"--http-listen", QStringLiteral("0.0.0.0:%1").arg(tlsPort), "--http-cert", cert, "--http-key", key,
                 "--nut-users", users});
    plain.Start({"--http-listen", QStringLiteral("0.0.0.0:%1").arg(plainPort), "--nut-users", users});
    ASSERT_TRUE(https.up) << https.err.toStdString();
    ASSERT_TRUE(plain.up) << plain.err.toStdString();
    const QString overTls = QStringLiteral("https://%1:%2").arg(other).arg(tlsPort);
    const QString clear = QStringLiteral("http://%1:%2").arg(other).arg(plainPort);
    const QStringList ca{"--cacert", cert};
    const QStringList login{"-X", "POST", "-H", "Content-Type: application/json", "--data",
                            R"({"user":"op","password":"op-pass"})"};

    const auto [tlsLogin, tlsText] = Curl(ca + login + QStringList{overTls + "/api/v1/session"});
    EXPECT_EQ(tlsLogin, 200) << tlsText.toStdString();
    const qsizetype cookie = tlsText.indexOf("Set-Cookie: kestrin_session=");
    ASSERT_GE(cookie, 0) << tlsText.toStdString();
    // The Set-Cookie header line is cut out up to its newline, and its attributes are checked in
    // that line alone.
    const QByteArray setCookie = tlsText.mid(cookie, tlsText.indexOf('\n', cookie) - cookie);
    EXPECT_TRUE(setCookie.contains("; Secure")) << setCookie.toStdString();
    EXPECT_TRUE(setCookie.contains("HttpOnly")) << setCookie.toStdString();

    // The same login over plain HTTP from another host is refused with 403, and no cookie is set.
    const auto [clearLogin, clearText] = Curl(login + QStringList{clear + "/api/v1/session"});
    EXPECT_EQ(clearLogin, 403) << clearText.toStdString();
    EXPECT_FALSE(clearText.contains("Set-Cookie")) << clearText.toStdString();

    // HTTP Basic for a command, the same way.
    const QStringList command{"-u", "op:op-pass", "-X", "POST"};
    EXPECT_EQ(Curl(ca + command + QStringList{overTls + "/api/v1/ups/ups/commands/beeper.mute"}).first, 202);
    // Basic credentials for a command follow the same rule: 202 over TLS and 403 in the clear.
    EXPECT_EQ(Curl(command + QStringList{clear + "/api/v1/ups/ups/commands/beeper.mute"}).first, 403);
    // A wrong password over TLS is still wrong.
    EXPECT_EQ(Curl(ca + QStringList{"-u", "op:nope", "-X", "POST", overTls + "/api/v1/ups/ups/commands/beeper.mute"}).first,
              401);
}

TEST_F(HttpsProgram, ACertificateThatCannotServeStopsTheProgramWithTheFileNamed)
{
    const QString otherKey = dir.filePath("other-key.pem");
    // A new key unrelated to the test certificate, used for the mismatched-pair case.
    ASSERT_EQ(RunClient("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out",
                                    otherKey})
                  .exitCode,
              0);
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    const QString missing = dir.filePath("missing.pem");
    struct Case {
        QStringList args;
        QString says;
    } cases[] = {
        {{"--http-listen", listen, "--http-cert", cert}, "--http-cert and --http-key go together"},
        {{"--http-listen", listen, "--http-key", key}, "--http-cert and --http-key go together"},
        {{"--http-listen", listen, "--http-cert", missing, "--http-key", key}, missing + ": cannot read the certificate"},
        {{"--http-listen", listen, "--http-cert", cert, "--http-key", missing}, missing + ": cannot read the key"},
        {{"--http-listen", listen, "--http-cert", key, "--http-key", key}, key + ": no PEM certificate"},
        {{"--http-listen", listen, "--http-cert", cert, "--http-key", otherKey},
         otherKey + ": this key does not belong to the certificate in " + cert},
        {{"--http-cert", cert, "--http-key", key}, "--http-cert and --http-key need --http-listen"},
    };
    // Each bad combination must make the program exit with a nonzero code, never announce that it
    // is listening, and name the problem or file in its stderr.
    for (const Case& c : cases) {
        Monitor m;
        m.Start(c.args);
        EXPECT_FALSE(m.up) << c.args.join(' ').toStdString();
        // A program that is still running when Start returns gets up to 10 s more to exit before
        // its exit code is read.
        ASSERT_TRUE(m.process.state() == QProcess::NotRunning || m.process.waitForFinished(10000))
            << c.args.join(' ').toStdString();
        // Collects stderr written after Start stopped reading, so the message check sees all of
        // it.
        m.err += m.process.readAllStandardError();
        EXPECT_NE(m.process.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(m.err.contains(c.says.toUtf8())) << c.args.join(' ').toStdString() << "\n" << m.err.toStdString();
        EXPECT_FALSE(m.err.contains("http: listening")) << m.err.toStdString();
    }
}

}  // namespace
}  // namespace kestrin::http
