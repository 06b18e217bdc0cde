#pragma once

#include <QLabel>
#include <QString>

class QMovie;

namespace kestrin {

// Picture14: starts with the animated picture stored with the window, then shows the diagram
// files the status chooses. A file that cannot be read leaves the previous picture in place.
class DiagramBox : public QLabel {
public:
    explicit DiagramBox(QWidget* parent = nullptr);

    void setFolder(const QString& folder) { folder_ = folder; }
    // Loads the named picture unless it is the one already asked for; false when unreadable.
    bool ShowPicture(const QString& fileName);
    QString shownFile() const { return shownFile_; } // empty while the start-up picture runs
    QString lastFailure() const { return lastFailure_; }

protected:
    // The start-up picture runs only while it can be seen: a form behind another (one UPS of a
    // room) would otherwise decode its frames for nobody until its first refresh is shown.
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QString folder_;
    QString requested_;
    QString shownFile_;
    QString lastFailure_;
    QMovie* startup_ = nullptr;
};

} // namespace kestrin
