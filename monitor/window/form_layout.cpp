/*
 * Holds the fixed table of every control on the monitor window and hands it out read-only. Each
 * entry gives a control's name, kind, owning tab, containing control, rectangle in twips, caption
 * and optional font and colours. FormLayout returns the whole table, and FindPlace looks up one
 * entry by name. Order matters: every entry that names a parent comes after that parent, such as
 * Label7 after Picture1 or Text24 after Frame6, which comes after Frame5, so walking the table
 * front to back meets each container before anything it holds. The table sits in an unnamed
 * namespace, so these two functions are the only way in.
 */
#include "window/form_layout.h"

#include <cstring>

namespace kestrin {

namespace {

using K = Kind;
using T = Tab;

// Places in twips: x, y, width, height. Labels given 0 x 0 take their caption's size.
const Place kLayout[] = {
    {"SSTab1", K::TabPane, T::None, nullptr, 0, 0, 7695, 3495, "", kSong, kTabPoints},

    // Status strip: an indicator box and a caption box for each watched condition.
    {"Picture2", K::IndicatorBox, T::None, nullptr, 0, 3600, 615, 495, ""},
    {"Picture1", K::CaptionBox, T::None, nullptr, 720, 3600, 1695, 495, ""},
    {"Label7", K::Label, T::None, "Picture1", 90, 120, 0, 0, "与UPS通讯异常", nullptr, 10.5},
    {"Picture3", K::IndicatorBox, T::None, nullptr, 2640, 3600, 615, 495, ""},
    {"Picture4", K::CaptionBox, T::None, nullptr, 3360, 3600, 1695, 495, ""},
    {"Label8", K::Label, T::None, "Picture4", 90, 120, 0, 0, "交流输入异常", nullptr, 10.5},
    {"Picture5", K::IndicatorBox, T::None, nullptr, 5280, 3600, 615, 495, ""},
    {"Picture6", K::CaptionBox, T::None, nullptr, 6000, 3600, 1695, 495, ""},
    {"Label9", K::Label, T::None, "Picture6", 90, 120, 0, 0, "电池电压异常", nullptr, 10.5},
    {"Picture7", K::IndicatorBox, T::None, nullptr, 0, 4200, 615, 495, ""},
    {"Picture8", K::CaptionBox, T::None, nullptr, 720, 4200, 1695, 495, ""},
    {"Label10", K::Label, T::None, "Picture8", 90, 120, 0, 0, "负载率异常", nullptr, 10.5},
    {"Picture9", K::IndicatorBox, T::None, nullptr, 2640, 4200, 615, 495, ""},
    {"Picture10", K::CaptionBox, T::None, nullptr, 3360, 4200, 1695, 495, ""},
    {"Label11", K::Label, T::None, "Picture10", 90, 120, 0, 0, "旁路供电模式", nullptr, 10.5},
    {"Picture11", K::IndicatorBox, T::None, nullptr, 5280, 4200, 615, 495, ""},
    {"Picture12", K::CaptionBox, T::None, nullptr, 6000, 4200, 1695, 495, ""},
    {"Label12", K::Label, T::None, "Picture12", 90, 120, 0, 0, "系统温度异常", nullptr, 10.5},
    {"Text1", K::LogBox, T::None, nullptr, 0, 4920, 4815, 1335, "", kNewSong, 10.5},

    // Tab "仪表": readouts, bars and their red captions.
    {"Label1", K::Label, T::Meters, nullptr, 840, 600, 0, 0, "输入电压", nullptr, 10.5, kRed},
    {"CtlLCD1", K::Readout, T::Meters, nullptr, 480, 840, 1500, 555, ""},
    {"Label2", K::Label, T::Meters, nullptr, 2640, 600, 0, 0, "输出电压", nullptr, 10.5, kRed},
    {"CtlLCD2", K::Readout, T::Meters, nullptr, 2280, 840, 1500, 555, ""},
    {"Label3", K::Label, T::Meters, nullptr, 840, 1920, 0, 0, "输入频率", nullptr, 10.5, kRed},
    {"CtlLCD3", K::Readout, T::Meters, nullptr, 480, 2160, 1500, 555, ""},
    {"Label4", K::Label, T::Meters, nullptr, 2640, 1920, 0, 0, "输出频率", nullptr, 10.5, kRed},
    {"CtlLCD4", K::Readout, T::Meters, nullptr, 2280, 2160, 1500, 555, ""},
    {"Label5", K::Label, T::Meters, nullptr, 4440, 600, 0, 0, "电池充电率", nullptr, 10.5, kRed},
    {"ProcBar1", K::ProcBar, T::Meters, nullptr, 4440, 840, 975, 1935, ""},
    {"Label6", K::Label, T::Meters, nullptr, 6240, 600, 0, 0, "电池饱和度", nullptr, 10.5, kRed},
    {"ProcBar2", K::ProcBar, T::Meters, nullptr, 6240, 840, 975, 1935, ""},

    // Tab "数字": two blocks of three columns, phases A, B, C in rows.
    {"HeaderBox1", K::HeaderBox, T::Figures, nullptr, 1440, 600, 1575, 255, "输入电压", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel1", K::Label, T::Figures, nullptr, 3120, 600, 0, 0, "V", nullptr, 0, kRed},
    {"HeaderBox2", K::HeaderBox, T::Figures, nullptr, 3600, 600, 1575, 255, "输出电压", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel2", K::Label, T::Figures, nullptr, 5280, 600, 0, 0, "V", nullptr, 0, kRed},
    {"HeaderBox3", K::HeaderBox, T::Figures, nullptr, 5760, 600, 1575, 255, "输入频率", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel3", K::Label, T::Figures, nullptr, 7440, 600, 0, 0, "Hz", nullptr, 0, kRed},
    {"RowLabelA1", K::Label, T::Figures, nullptr, 600, 960, 0, 0, "A相值：", nullptr, 0, kRed},
    {"RowLabelB1", K::Label, T::Figures, nullptr, 600, 1320, 0, 0, "B相值：", nullptr, 0, kRed},
    {"RowLabelC1", K::Label, T::Figures, nullptr, 600, 1680, 0, 0, "C相值：", nullptr, 0, kRed},
    {"Text6", K::TextBox, T::Figures, nullptr, 1440, 960, 1575, 270, "", nullptr, 0, kBlue},
    {"Text7", K::TextBox, T::Figures, nullptr, 1440, 1320, 1575, 270, "", nullptr, 0, kBlue},
    {"Text8", K::TextBox, T::Figures, nullptr, 1440, 1680, 1575, 270, "", nullptr, 0, kBlue},
    {"Text9", K::TextBox, T::Figures, nullptr, 3600, 960, 1575, 270, "", nullptr, 0, kBlue},
    {"Text10", K::TextBox, T::Figures, nullptr, 3600, 1320, 1575, 270, "", nullptr, 0, kBlue},
    {"Text11", K::TextBox, T::Figures, nullptr, 3600, 1680, 1575, 270, "", nullptr, 0, kBlue},
    {"Text12", K::TextBox, T::Figures, nullptr, 5760, 960, 1575, 270, "", nullptr, 0, kBlue},
    {"Text13", K::TextBox, T::Figures, nullptr, 5760, 1320, 1575, 270, "", nullptr, 0, kBlue},
    {"Text14", K::TextBox, T::Figures, nullptr, 5760, 1680, 1575, 270, "", nullptr, 0, kBlue},
    {"HeaderBox4", K::HeaderBox, T::Figures, nullptr, 1440, 2040, 1575, 255, "机内温度", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel4", K::Label, T::Figures, nullptr, 3120, 2040, 0, 0, "C", nullptr, 0, kRed},
    {"HeaderBox5", K::HeaderBox, T::Figures, nullptr, 3600, 2040, 1575, 255, "UPS负载", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel5", K::Label, T::Figures, nullptr, 5280, 2040, 0, 0, "%", nullptr, 0, kRed},
    {"HeaderBox6", K::HeaderBox, T::Figures, nullptr, 5760, 2040, 1575, 255, "输出频率", nullptr, 0, kDarkBlue, kGreyText},
    {"UnitLabel6", K::Label, T::Figures, nullptr, 7440, 2040, 0, 0, "Hz", nullptr, 0, kRed},
    {"RowLabelA2", K::Label, T::Figures, nullptr, 600, 2400, 0, 0, "A相值：", nullptr, 0, kRed},
    {"RowLabelB2", K::Label, T::Figures, nullptr, 600, 2760, 0, 0, "B相值：", nullptr, 0, kRed},
    {"RowLabelC2", K::Label, T::Figures, nullptr, 600, 3120, 0, 0, "C相值：", nullptr, 0, kRed},
    {"Text15", K::TextBox, T::Figures, nullptr, 1440, 2400, 1575, 270, "", nullptr, 0, kBlue},
    {"Text16", K::TextBox, T::Figures, nullptr, 1440, 2760, 1575, 270, "", nullptr, 0, kBlue},
    {"Text17", K::TextBox, T::Figures, nullptr, 1440, 3120, 1575, 270, "", nullptr, 0, kBlue},
    {"Text18", K::TextBox, T::Figures, nullptr, 3600, 2400, 1575, 270, "", nullptr, 0, kBlue},
    {"Text19", K::TextBox, T::Figures, nullptr, 3600, 2760, 1575, 270, "", nullptr, 0, kBlue},
    {"Text20", K::TextBox, T::Figures, nullptr, 3600, 3120, 1575, 270, "", nullptr, 0, kBlue},
    {"Text21", K::TextBox, T::Figures, nullptr, 5760, 2400, 1575, 270, "", nullptr, 0, kBlue},
    {"Text22", K::TextBox, T::Figures, nullptr, 5760, 2760, 1575, 270, "", nullptr, 0, kBlue},
    {"Text23", K::TextBox, T::Figures, nullptr, 5760, 3120, 1575, 270, "", nullptr, 0, kBlue},

    // Tab "框图": the diagram, its captions, the model and the rated values.
    {"Picture14", K::PictureBox, T::Diagram, nullptr, 2040, 480, 5535, 1695, ""},
    {"Picture40", K::CaptionBox, T::Diagram, nullptr, 2040, 2280, 1095, 375, ""},
    {"Label57", K::Label, T::Diagram, "Picture40", 60, 60, 0, 0, "市电输入"},
    {"Picture41", K::CaptionBox, T::Diagram, nullptr, 4440, 2280, 735, 375, ""},
    {"Label58", K::Label, T::Diagram, "Picture41", 60, 60, 0, 0, "电池"},
    {"Picture42", K::CaptionBox, T::Diagram, nullptr, 6360, 2280, 1215, 375, ""},
    {"Label59", K::Label, T::Diagram, "Picture42", 60, 60, 0, 0, "通讯异常"},
    {"Frame1", K::Frame, T::Diagram, nullptr, 2040, 2760, 5535, 615, ""},
    {"Label55", K::Label, T::Diagram, "Frame1", 240, 240, 0, 0, "UPS型号:"},
    {"Label23", K::Label, T::Diagram, "Frame1", 1320, 240, 0, 0, "三进三出", nullptr, 0, kBlue},
    {"Frame2", K::Frame, T::Diagram, nullptr, 120, 360, 1815, 1095, ""},
    {"Label49", K::Label, T::Diagram, "Frame2", 660, 240, 0, 0, "UPS", nullptr, 12},
    {"Label50", K::Label, T::Diagram, "Frame2", 540, 600, 0, 0, "额定值", nullptr, 12},
    {"Label51", K::Label, T::Diagram, nullptr, 120, 1560, 840, 255, "输出电压："},
    {"Text2", K::RatedBox, T::Diagram, nullptr, 960, 1560, 615, 270, ""},
    {"Label19", K::Label, T::Diagram, nullptr, 1680, 1560, 0, 0, "V"},
    {"Label52", K::Label, T::Diagram, nullptr, 120, 2040, 840, 255, "电池容量："},
    {"Text3", K::RatedBox, T::Diagram, nullptr, 960, 2040, 615, 270, ""},
    {"Label20", K::Label, T::Diagram, nullptr, 1680, 2040, 0, 0, "AH"},
    {"Label53", K::Label, T::Diagram, nullptr, 120, 2520, 840, 255, "标称 DC ："},
    {"Text4", K::RatedBox, T::Diagram, nullptr, 960, 2520, 615, 270, ""},
    {"Label21", K::Label, T::Diagram, nullptr, 1680, 2520, 0, 0, "V"},
    {"Label54", K::Label, T::Diagram, nullptr, 120, 3000, 840, 255, " UPS容量："},
    {"Text5", K::RatedBox, T::Diagram, nullptr, 960, 3000, 615, 270, ""},
    {"Label22", K::Label, T::Diagram, nullptr, 1680, 3000, 0, 0, "KVA"},

    // Tab "控制": the operator's commands.
    {"Frame3", K::Frame, T::Control, nullptr, 240, 600, 1815, 1095, "关闭监控", kSong, 12, kBlue},
    {"FlatBttn1", K::FlatButton, T::Control, "Frame3", 540, 420, 750, 390, "确定  ", kSong, 15.75, kRed},
    {"Frame4", K::Frame, T::Control, nullptr, 240, 2160, 1815, 1095, "消音", kSong, 12, kBlue},
    {"FlatBttn2", K::FlatButton, T::Control, "Frame4", 540, 420, 750, 390, "消音  ", kSong, 15.75, kRed},
    {"Frame5", K::Frame, T::Control, nullptr, 2400, 480, 2775, 2775, "关闭UPS操作", kSong, 12, kBlue},
    {"Frame6", K::Frame, T::Control, "Frame5", 120, 240, 2535, 855, "设置时间格式:00:00:00"},
    {"Text24", K::EntryBox, T::Control, "Frame6", 120, 240, 2295, 495, "", nullptr, 12},
    {"Frame7", K::Frame, T::Control, "Frame5", 120, 1200, 2535, 1455, "延时设置"},
    {"Option1", K::Option, T::Control, "Frame7", 240, 240, 2175, 270, "立即关机"},
    {"Option2", K::Option, T::Control, "Frame7", 240, 600, 2175, 270, "指定时间关机"},
    {"Option3", K::Option, T::Control, "Frame7", 240, 960, 2175, 270, "延时指定时间关机"},
    // Not a control of the original panel: tells the operator what a timed shutdown will do.
    {"ScheduleNotice", K::Label, T::Control, "Frame7", 120, 1200, 2340, 210, "", nullptr, 0, kBlue},
    {"Frame8", K::Frame, T::Control, nullptr, 5400, 600, 2055, 1095, "开机", kSong, 12, kBlue},
    {"FlatBttn3", K::FlatButton, T::Control, "Frame8", 660, 420, 750, 390, "开机  ", kSong, 15.75, kRed},
    {"Frame9", K::Frame, T::Control, nullptr, 5400, 2160, 2175, 1095, "时间设置", kSong, 12, kBlue},
    {"FlatBttn4", K::FlatButton, T::Control, "Frame9", 720, 420, 750, 390, "确定  ", kSong, 15.75, kRed},
};

} // namespace

// The array converts to a span over its static storage, so nothing is copied and the span stays
// valid for the whole run. Its coordinates are twips, 1/1440 inch: at 96 dots per inch that is 15
// twips a pixel, so SSTab1's 7695 x 3495 becomes 513 x 233 pixels. The status strip starts at y
// 3600, below the pane's bottom edge at 3495, and Text1 ends at 4920 + 1335 = 6255, inside the
// form's 6330-twip height.
std::span<const Place> FormLayout()
{
    // In each status row an indicator box and its caption box sit 105 twips apart (0 + 615 to
    // 720), and each pair ends 225 twips before the next begins (720 + 1695 = 2415, next at 2640).
    // The caption labels' 90, 120 can only be counted from their box's corner, since Picture1
    // itself starts at 720, 3600.
    return kLayout;
}

// Looks a control up by its object name and returns its entry, or nullptr when no entry has that
// name. Names are compared by content with strcmp, not by pointer, because a caller's string is a
// different object from the table's literal even when the text matches. The match is exact and
// case-sensitive, so "label7" finds nothing, and `name` must not be null. A parent name taken from
// an entry, such as "Picture1" from Label7, can be looked up the same way to reach the container's
// rectangle.
const Place* FindPlace(const char* name)
{
    // A linear scan in table order that stops at the first match. Every name in the table is
    // distinct, so the order of the scan never changes which entry comes back. A miss costs one
    // strcmp for every entry.
    for (const Place& p : kLayout)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    // Reached only after every entry has failed to match. Callers must test for nullptr before
    // reading the entry, as a misspelt name such as "Schedulenotice" ends here.
    return nullptr;
}

} // namespace kestrin
