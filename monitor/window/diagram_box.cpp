/*
 * Shows the diagram pictures in a label. It starts with an animated movie from the window's
 * resources, paused until the box is shown. It then swaps in still images read from the folder
 * given by setFolder. ShowPicture skips a name already requested and records the reader's error
 * text on failure. It drops the movie the first time an image loads. The show and hide events
 * pause and resume the movie until it is dropped.
 */
#include "window/diagram_box.h"

#include <QDir>
#include <QImageReader>
#include <QMovie>

namespace kestrin {

DiagramBox::DiagramBox(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    startup_ = new QMovie(QStringLiteral(":/kestrin/startup.gif"), QByteArray(), this);
    setMovie(startup_);
    startup_->start();
    // Started, then paused at once, so the first frame is ready to draw.
    startup_->setPaused(true);  // until shown
}

void DiagramBox::showEvent(QShowEvent* e)
{
    QLabel::showEvent(e);
    if (startup_)
        startup_->setPaused(false);
}

void DiagramBox::hideEvent(QHideEvent* e)
{
    QLabel::hideEvent(e);
    if (startup_)
        startup_->setPaused(true);
}

bool DiagramBox::ShowPicture(const QString& fileName)
{
    if (fileName.isEmpty() || fileName == requested_)
        return true;
    requested_ = fileName;
    const QString path = QDir(folder_).filePath(fileName);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        lastFailure_ = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reader.errorString());
        return false;
    }
    // The movie is dropped only once an image has loaded, so a failed read leaves it running.
    if (startup_) {
        setMovie(nullptr);
        delete startup_;
        startup_ = nullptr;
    }
    setPixmap(QPixmap::fromImage(image));
    shownFile_ = fileName;
    lastFailure_.clear();
    return true;
}

} // namespace kestrin
