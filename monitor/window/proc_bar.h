#pragma once

#include <QWidget>

namespace kestrin {

// Rows of a bar's inside that the green fill covers for a percent level; a level outside
// 0..100 draws as empty or full.
int ProcBarFillRows(int level, int insideHeight);

// Vertical bar graph filled green from the bottom. It keeps the level as set, in or out of range.
class ProcBar : public QWidget {
public:
    explicit ProcBar(QWidget* parent = nullptr);

    void setLevel(int level);
    int level() const { return level_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int level_ = 0;
};

} // namespace kestrin
