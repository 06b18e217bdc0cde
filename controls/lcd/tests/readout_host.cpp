/*
 * Builds controls for the tests the way a host would, from the class table and the linked-in
 * factory, and reads them back through the JSON the control returns from DescribeElements. Create
 * and CreateUnloaded report problems as non-fatal gtest failures and still return what they have,
 * so the calling test either goes on or gets nullptr.
 */
#include "readout_host.h"

#include <frame/class_table.h>
#include <frame/control.h>
#include <frame/registry.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace quorvel::readouttest {

IControl *CreateUnloaded(const QString &progId, IHostSite *site) {
    const frame::ClassRow *row = frame::FindClassByName(progId);
    if (!row) {
        ADD_FAILURE() << "no class is registered as " << progId.toStdString();
        return nullptr;
    }
    // The registration is looked up by the row's own name, not by the progId passed in.
    const frame::Registration *reg = frame::FindRegistration(QLatin1String(row->name));
    if (!reg) {
        ADD_FAILURE() << row->name << " has no factory linked in";
        return nullptr;
    }
    frame::Control *control = reg->factory(*row, site);
    ErrorInfo error;
    // A failed Start is recorded as a test failure, but the control is still returned.
    EXPECT_TRUE(control->Start(&error)) << progId.toStdString() << ": error " << error.number;
    return control;
}

IControl *Create(const QString &progId, IHostSite *site, const IPropertyBag *bag) {
    IControl *control = CreateUnloaded(progId, site);
    if (!control) return nullptr;
    ErrorInfo error;
    const bool ok = bag ? control->Load(*bag, &error) : control->InitNew(&error);
    EXPECT_TRUE(ok) << progId.toStdString() << ": error " << error.number << " " << error.description.toStdString();
    return control;
}

QJsonObject Element(IControl *control, const QString &name, int index) {
    const QJsonArray all = QJsonDocument::fromJson(control->DescribeElements().toUtf8()).array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        // Elements without an index get -1, so the default index of -1 finds single elements such
        // as Image1.
        const int i = o.contains(QStringLiteral("index")) ? o.value(QStringLiteral("index")).toInt() : -1;
        if (o.value(QStringLiteral("name")).toString() == name && i == index) return o;
    }
    return {};
}

QString Cells(IControl *control, int count) {
    QString shown;
    for (int cell = 0; cell < count; ++cell) {
        const QString tag = Element(control, QStringLiteral("Image2"), cell).value(QStringLiteral("picture")).toString();
        // "glyph 7" is seven characters long, so only a one-digit glyph is spelled by its last
        // character; any other tag, or a missing element, gives '?'.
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
    // The directory comes from KESTRIN_BUILD_DIR, or else the system temp directory; mkpath
    // creates any missing levels.
    const QString dir = qEnvironmentVariable("KESTRIN_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/test-output/readouts");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + fileName;
    const QImage image = control->Widget()->grab().toImage();
    EXPECT_TRUE(image.save(path)) << "could not write " << path.toStdString();
    return path;
}

}  // namespace quorvel::readouttest
