/*
 * Checks that the diagram box starts on an animated start-up picture and shows a chosen GIF from
 * its folder. The temporary folder holds one good copy of a shipped picture, a truncated
 * InvertBatShort.GIF, and no BypassBatFull.GIF. An unreadable file and a missing file are both
 * refused with the name in lastFailure, while the earlier picture stays shown pixel for pixel. A
 * second test checks that all six shipped mode and battery pictures load at 369 by 113 and that no
 * two are equal.
 */
#include "window/diagram_box.h"

#include <QFile>
#include <QMovie>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(DiagramBox, ShowsTheChosenFileAndKeepsThePreviousWhenOneCannotBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = qEnvironmentVariable("KESTRIN_SOURCE_DIR") + QStringLiteral("/monitor/assets/pictures/");
    ASSERT_TRUE(QFile::copy(shipped + QStringLiteral("NormalBatFull.GIF"), dir.filePath(QStringLiteral("NormalBatFull.GIF"))));
    // Only a GIF header with no image data, so the file exists but cannot be decoded.
    QFile junk(dir.filePath(QStringLiteral("InvertBatShort.GIF")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("GIF89a but nothing after");
    junk.close();

    DiagramBox box;
    box.setFolder(dir.path());
    EXPECT_TRUE(box.shownFile().isEmpty()) << "the start-up picture runs first";
    ASSERT_NE(box.movie(), nullptr);
    EXPECT_GT(box.movie()->frameCount(), 1) << "the start-up picture is animated";

    ASSERT_TRUE(box.ShowPicture(QStringLiteral("NormalBatFull.GIF")));
    const QImage shown = box.pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(369, 113));

    for (const char* bad : {"InvertBatShort.GIF", "BypassBatFull.GIF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(box.ShowPicture(QString::fromLatin1(bad)));
        EXPECT_TRUE(box.lastFailure().contains(QString::fromLatin1(bad)));
        EXPECT_EQ(box.shownFile(), QStringLiteral("NormalBatFull.GIF"));
        EXPECT_EQ(box.pixmap().toImage(), shown);
    }
}

// Each shipped picture is a readable GIF of the diagram's size, and the six differ.
TEST(DiagramBox, ShippedPicturesAreDistinctDiagrams)
{
    const QString shipped = qEnvironmentVariable("KESTRIN_SOURCE_DIR") + QStringLiteral("/monitor/assets/pictures/");
    std::vector<QImage> seen;
    for (const char* mode : {"Normal", "Invert", "Bypass"})
        for (const char* battery : {"Full", "Short"}) {
            const QString name = QStringLiteral("%1Bat%2.GIF").arg(QString::fromLatin1(mode), QString::fromLatin1(battery));
            SCOPED_TRACE(name.toStdString());
            const QImage img(shipped + name);
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img.size(), QSize(369, 113));
            // Each picture is compared with every earlier one, so all pairs among the six are
            // checked.
            for (const QImage& other : seen)
                EXPECT_NE(img, other);
            seen.push_back(img);
        }
}

} // namespace
} // namespace kestrin
