#pragma once

#include <QString>

#include <functional>

class QuorvelWidget;
class QWidget;

namespace quorvel::designer {

// One control in Designer's widget box.
struct WidgetEntry {
    const char *qtClass;       // the widget class written into the .ui file
    const char *controlClass;  // the library's class, for its toolbox picture
    const char *includeFile;
    const char *toolTip;
    const char *whatsThis;
    bool container;  // the gauge's designer may hold other controls inside it
    std::function<QuorvelWidget *(QWidget *parent)> make;
};

const std::vector<WidgetEntry> &WidgetEntries();

}  // namespace quorvel::designer
