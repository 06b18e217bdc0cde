#pragma once

#include <QRgb>
#include <span>

namespace kestrin {

enum class Kind {
    TabPane,      // SSTab1; its tabs hold the controls placed with a Tab
    Label,        // text label; size 0 x 0 sizes it to its caption
    TextBox,      // single-line, read-only, centred
    RatedBox,     // single-line, disabled, centred
    EntryBox,     // single-line the operator types into
    LogBox,       // multi-line, vertical scroll bar
    IndicatorBox, // picture box with a fixed 32 x 32 icon and a state colour
    CaptionBox,   // picture box holding one label
    HeaderBox,    // filled box holding a column caption
    PictureBox,   // the block diagram
    Frame,        // framed group with a caption
    Option,       // option button
    FlatButton,
    ProcBar,
    Readout,      // the place a seven-segment readout of the control library goes into
};

// Which tab of SSTab1 holds a control that sits directly on the pane.
enum class Tab { None = -1, Meters = 0, Figures = 1, Diagram = 2, Control = 3 };

constexpr QRgb kNoColour = 0x01000000; // outside the 24-bit range: keep the default
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kDarkBlue = 0x000080;
constexpr QRgb kGreyText = 0x808080; // the system grey-text colour

constexpr const char* kSong = "宋体";
constexpr const char* kNewSong = "新宋体";

struct Place {
    const char* name;    // object name, as the operator's tools and tests find it
    Kind kind;
    Tab tab;             // for a control directly on the pane
    const char* parent;  // containing frame or box; nullptr: the form or the tab page
    int x, y, w, h;      // twips; inside the pane, positions count from the pane's corner
    const char* caption;
    const char* face = nullptr; // nullptr: the form's face
    double points = 0;          // 0: the form's size
    QRgb text = kNoColour;
    QRgb fill = kNoColour;
};

// Every control of Form1 in creation order (containers before what they hold).
std::span<const Place> FormLayout();
const Place* FindPlace(const char* name);

// Where Form1 opens on the screen, its client area and the form's own font.
constexpr int kFormLeft = 60;
constexpr int kFormTop = 345;
constexpr int kFormWidth = 7770;
constexpr int kFormHeight = 6330;
constexpr double kFormPoints = 9;
// The tabs of SSTab1, in order, and their font.
constexpr const char* kTabCaptions[] = {"仪表", "数字", "框图", "控制"};
constexpr double kTabPoints = 10.5;

} // namespace kestrin
