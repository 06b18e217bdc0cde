#include "readout_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace quorvel::readouttest {

QJsonObject Element(IControl *control, const QString &name, int index) {
    const QJsonArray all = QJsonDocument::fromJson(control->DescribeElements().toUtf8()).array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        const int i = o.contains(QStringLiteral("index")) ? o.value(QStringLiteral("index")).toInt() : -1;
        if (o.value(QStringLiteral("name")).toString() == name && i == index) return o;
    }
    return {};
}

QString Cells(IControl *control, int count) {
    QString shown;
    for (int cell = 0; cell < count; ++cell) {
        const QString tag = Element(control, QStringLiteral("Image2"), cell).value(QStringLiteral("picture")).toString();
        if (tag == QLatin1String("point"))
            shown += QLatin1Char('.');
        else if (tag.startsWith(QLatin1String("glyph ")) && tag.size() == 7)
            shown += tag.back();
        else
            shown += QLatin1Char('?');
    }
    return shown;
}

QString SavePng(IControl *control, const QString &fileName) {
    const QString dir = qEnvironmentVariable("KESTRIN_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/test-output/readouts");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + fileName;
    const QImage image = control->Widget()->grab().toImage();
    EXPECT_TRUE(image.save(path)) << "could not write " << path.toStdString();
    return path;
}

}  // namespace quorvel::readouttest
