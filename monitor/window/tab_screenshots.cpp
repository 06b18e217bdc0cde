/*
 * Grabs the whole window once for each tab of SSTab1 into numbered PNG files, switching tabs as it
 * goes and putting back the tab that was shown.
 */
#include "window/tab_screenshots.h"

#include "window/form1.h"

#include <QDir>
#include <QTabWidget>

namespace kestrin {

QStringList SaveTabScreenshots(Form1& form, const QString& folder, QString* error)
{
    auto* pane = form.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    const int shown = pane->currentIndex();
    QStringList written;
    // A folder that cannot be created ends the call with no files and the tab unchanged.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create folder %1").arg(folder);
        return written;
    }
    for (int i = 0; i < pane->count(); ++i) {
        pane->setCurrentIndex(i);
        const QString path = QDir(folder).filePath(QStringLiteral("kestrin-tab%1.png").arg(i + 1));
        // The first file that cannot be saved stops the loop; files already written stay in the
        // returned list.
        if (!form.grab().save(path, "PNG")) {
            *error = QStringLiteral("cannot write %1").arg(path);
            break;
        }
        written << path;
    }
    pane->setCurrentIndex(shown);
    return written;
}

} // namespace kestrin
