/*
 * Test helpers that look at a control only through its interface: a lookup in its JSON element
 * description, an offscreen grab of its widget, and a PNG of that grab written for inspection.
 */
#include "control_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace quorvel::testhost {

QJsonObject Element(IControl *control, const QString &name, int index) {
    const QJsonArray all = QJsonDocument::fromJson(control->DescribeElements().toUtf8()).array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        // An element without an index key counts as -1, matching the default argument for elements
        // outside a control array.
        const int i = o.contains(QStringLiteral("index")) ? o.value(QStringLiteral("index")).toInt() : -1;
        if (o.value(QStringLiteral("name")).toString() == name && i == index) return o;
    }
    return {};
}

QImage Render(IControl *control) { return control->Widget()->grab().toImage(); }

QString SavePng(IControl *control, const QString &fileName) {
    const QString path =
        qEnvironmentVariable("KESTRIN_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/test-output/") + fileName;
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(Render(control).save(path)) << "could not write " << path.toStdString();
    return path;
}

}  // namespace quorvel::testhost
