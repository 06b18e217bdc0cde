// One HTTP face for monitors polling several simulated UPSes, read by the real curl, promtool
// and Debian's strict OpenMetrics parser on loopback.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include "http_attach.h"
#include "nut_test_support.h"

namespace kestrin::http {
namespace {

using nut::testing::MonitorRig;
using nut::testing::RunClient;
using nut::testing::WaitUntil;

// Picks an unused loopback port by listening on port 0. The probe closes on return, so the port is
// only likely to be free when AttachHttp binds it.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// status stays 0 when curl could not connect, which the last test relies on.
struct Reply {
    int status = 0;
    QByteArray body;
};

class SeveralUpsHttp : public ::testing::Test {
protected:
    // left is given a location with double quotes and the manufacturer Acme, while right is
    // created by name only. The rigs must be running before their boards are made.
    void SetUp() override
    {
        if (!QFile::exists("/usr/bin/curl"))
            GTEST_SKIP() << "curl is not installed";
        ASSERT_TRUE(left.Ok() && right.Ok());
        UpsBoard::Make(left.Driver(), nut::testing::NamedUps("left", "Row \"1\"", "Acme"));
        UpsBoard::Make(right.Driver(), nut::testing::NamedUps("right"));
    }
    // Serves both drivers behind one listener on the test's port. It returns false when the attach
    // is refused, as it is for two UPSes with one name.
    bool Attach()
    {
        return AttachHttp(std::vector<MonitorDriver*>{&left.Driver(), &right.Driver()},
                          {QStringLiteral("127.0.0.1:%1").arg(port).toStdString(), {}, {}});
    }
    Reply Get(const QString& path, QStringList extra = {}) const
    {
        // curl prints a newline and the status code after the body. The last newline splits the
        // two, and a failed connection yields status 0.
        const auto r = RunClient("curl", QStringList{"-s", "-w", "\n%{http_code}"} + extra +
                                             QStringList{QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
        const QByteArray out = r.out.toUtf8();
        const qsizetype cut = out.lastIndexOf('\n');
        return {out.mid(cut + 1).toInt(), out.left(cut)};
    }
    QJsonObject Json(const QString& path) const { return QJsonDocument::fromJson(Get(path).body).object(); }
    // True only when the list holds exactly two entries and both report that they are
    // communicating. Before that, a missing or shorter list reads as false.
    bool BothCommunicating() const
    {
        const QJsonArray all = Json("/api/v1/ups")["ups"].toArray();
        return all.size() == 2 && all[0].toObject()["communicating"].toBool() && all[1].toObject()["communicating"].toBool();
    }

    MonitorRig left;
    // right runs the given scenario, which the first test waits on until its status reads "OB".
    // left keeps reporting "OL".
    MonitorRig right{"2 mains fail\n"};
    quint16 port = FreePort();
};

TEST_F(SeveralUpsHttp, TheApiListsEveryUpsAndFindsEachByName)
{
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(WaitUntil([&] { return BothCommunicating(); }));
    const QJsonArray all = Json("/api/v1/ups")["ups"].toArray();
    EXPECT_EQ(all[0].toObject()["name"].toString(), "left");
    EXPECT_EQ(all[0].toObject()["location"].toString(), "Row \"1\"");
    EXPECT_EQ(all[1].toObject()["name"].toString(), "right");

    ASSERT_TRUE(WaitUntil([&] { return Json("/api/v1/ups/right")["status"].toString() == "OB"; }));
    EXPECT_EQ(Json("/api/v1/ups/left")["status"].toString(), "OL");
    EXPECT_EQ(Json("/api/v1/ups/left")["identity"].toObject()["mfr"].toString(), "Acme");
    EXPECT_EQ(Json("/api/v1/ups/right")["name"].toString(), "right");

    // With several UPSes, the name "ups" gets no special treatment: it is as unknown as "nosuch"
    // for the readings, events and stream routes alike.
    const struct {
        const char* path;
        int status;
    } unknown[] = {
        {"/api/v1/ups/nosuch", 404},
        {"/api/v1/ups/ups", 404},
        {"/api/v1/ups/nosuch/events", 404},
        {"/api/v1/ups/nosuch/stream", 404},
        {"/api/v1/ups/right/events", 200},
    };
    for (const auto& u : unknown)
        EXPECT_EQ(Get(u.path).status, u.status) << u.path;

    // Each stream is its own UPS's.
    const Reply stream = Get("/api/v1/ups/right/stream", {"--max-time", "1"});
    const qsizetype data = stream.body.indexOf("data: ");
    ASSERT_GE(data, 0) << stream.body.toStdString();
    const QByteArray first = stream.body.mid(data + 6, stream.body.indexOf('\n', data) - data - 6);
    EXPECT_EQ(QJsonDocument::fromJson(first).object()["name"].toString(), "right") << first.toStdString();
}

TEST_F(SeveralUpsHttp, MetricsOfTwoUpsesPassTheParsersInBothFormats)
{
    if (!QFile::exists("/usr/bin/promtool"))
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package)";
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(WaitUntil([&] { return BothCommunicating(); }));
    QTemporaryDir dir;
    const struct {
        const char* accept;
        const char* contentType;
    } formats[] = {
        {"text/plain", "text/plain; version=0.0.4"},
        {"application/openmetrics-text", "application/openmetrics-text; version=1.0.0"},
    };
    // The same scrape is requested in both formats through the Accept header. The returned content
    // type only has to begin with the expected value.
    for (const auto& f : formats) {
        const QString file = dir.filePath("scrape");
        const auto fetched = RunClient("curl", {"-s", "-o", file, "-w", "%{content_type}", "-H",
                                                QStringLiteral("Accept: %1").arg(f.accept),
                                                QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
        EXPECT_TRUE(fetched.out.startsWith(f.contentType)) << fetched.out.toStdString();
        QFile scrape(file);
        ASSERT_TRUE(scrape.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(scrape.readAll());
        // Each UPS must appear once in the info family and once as communicating with value 1, and
        // it must have exactly three input-voltage series.
        for (const char* ups : {"left", "right"}) {
            EXPECT_EQ(text.count(QStringLiteral("ups_info{ups=\"%1\"").arg(ups)), 1) << ups << "\n" << text.toStdString();
            EXPECT_EQ(text.count(QStringLiteral("ups_communicating{ups=\"%1\"} 1\n").arg(ups)), 1) << ups;
            EXPECT_EQ(text.count(QStringLiteral("ups_input_voltage_volts{ups=\"%1\",").arg(ups)), 3) << ups;
        }
        // HELP and TYPE must appear once per family even though two UPSes share it. A repeat would
        // be a duplicate family to a parser.
        EXPECT_EQ(text.count("# TYPE ups_communicating "), 1) << f.accept;
        EXPECT_EQ(text.count("# HELP ups_communicating "), 1) << f.accept;
        // promtool (2.42) reads the text format only: it stops at OpenMetrics' info type, so
        // OpenMetrics goes to the strict parser of Debian's Prometheus client library.
        if (!QString(f.accept).contains("openmetrics")) {
            const auto checked = RunClient("sh", {"-c", QStringLiteral("promtool check metrics < '%1'").arg(file)});
            EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString();
            EXPECT_EQ(checked.out, "") << "promtool's complaints";
            continue;
        }
        // The strict parser reads the file and prints the sorted set of ups label values found on
        // its samples. A parse error gives a nonzero exit code.
        const auto strict = RunClient("/usr/bin/python3",
                                      {"-c",
                                       "import sys\n"
                                       "from prometheus_client.openmetrics.parser import text_string_to_metric_families as p\n"
                                       "print(sorted({s.labels.get('ups') for f in p(open(sys.argv[1]).read()) for s in f.samples}))",
                                       file});
        EXPECT_EQ(strict.exitCode, 0) << strict.out.toStdString();
        EXPECT_EQ(strict.out.trimmed(), "['left', 'right']") << strict.out.toStdString();
    }
}

TEST_F(SeveralUpsHttp, TwoUpsesOfOneNameAreRefused)
{
    // right is renamed to "left", so attaching must fail. The status 0 then shows that no listener
    // was left on the port.
    UpsBoard::Make(right.Driver(), nut::testing::NamedUps("left"));
    EXPECT_FALSE(Attach());
    EXPECT_EQ(Get("/api/v1/ups").status, 0) << "nothing listens";
}

}  // namespace
}  // namespace kestrin::http
