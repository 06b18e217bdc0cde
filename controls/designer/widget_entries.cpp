/*
 * Holds the table of the nine widgets offered in Designer's widget box, one entry each with the Qt
 * class written into .ui files, the library class used for its toolbox picture, the header to
 * include, its tool tip and What's This text, whether it is a container, and a factory. The
 * designer plugin builds one QuorvelWidgetPlugin per entry, in table order, and answers most of
 * Designer's questions from that entry.
 */
#include "widget_entries.h"

#include <quorvel/widgets.h>

namespace quorvel::designer {
namespace {

// Makes a factory that creates a W under the given parent and returns it as its QuorvelWidget
// base, so every entry has the same function type.
template <typename W>
std::function<QuorvelWidget *(QWidget *)> Maker() {
    return [](QWidget *parent) { return new W(parent); };
}

}  // namespace

const std::vector<WidgetEntry> &WidgetEntries() {
    // Every qtClass begins with Quorvel because domXml drops that prefix and lowercases the first
    // letter to form the default object name, so QuorvelLcd becomes lcd and QuorvelNetClient
    // becomes netClient.
    static const std::vector<WidgetEntry> entries = {
        {"QuorvelLcd", "CtlLCD", "quorvel/widgets/readouts.h", "Seven-segment readout 000.0 (Lumiq.CtlLCD)",
         "A seven-segment readout of three integer digits and one decimal. Set value; a value the "
         "digits cannot show blanks them.",
         false, Maker<QuorvelLcd>()},
        {"QuorvelLcd2", "CtlLCD2_", "quorvel/widgets/readouts.h", "Seven-segment readout 00.00 (Lumiq.CtlLCD2_)",
         "A seven-segment readout of two integer digits and two decimals. Set value; the control "
         "stores ten times it.",
         false, Maker<QuorvelLcd2>()},
        {"QuorvelPercent", "CtlPercent", "quorvel/widgets/readouts.h", "Five-cell number or percent readout (Lumiq.CtlPercent)",
         "A five-cell readout on black. value is the number shown; with mode set it shows a percentage.", false,
         Maker<QuorvelPercent>()},
        {"QuorvelTherm", "CtlTherm", "quorvel/widgets/instruments.h", "Thermometer (Lumiq.CtlTherm)",
         "A vertical thermometer: a column from min to max showing value, with a caption below.", false,
         Maker<QuorvelTherm>()},
        {"QuorvelNetClient", "CtlNetClient", "quorvel/widgets/instruments.h", "Thermometer, second identity (Lumiq.CtlNetClient)",
         "The thermometer under its second class identity, for forms and hosts that bind to Lumiq.CtlNetClient.", false,
         Maker<QuorvelNetClient>()},
        {"QuorvelAngular", "CtlAngular2_", "quorvel/widgets/instruments.h", "Needle gauge (Lumiq.CtlAngular2_)",
         "A needle gauge from min to max with an alarm band from alarmLow to alarmHigh, two captions "
         "and an optional background picture (angPic). Other widgets may be placed inside it.",
         true, Maker<QuorvelAngular>()},
        {"QuorvelPlot", "CtlPlot2_", "quorvel/widgets/instruments.h", "Two-trace strip chart (Lumiq.CtlPlot2_)",
         "A strip chart of 50 samples, one red and one green trace; call plot(p1, p2) once per sample "
         "and cls() to start over. Its scroll bars set the scale.",
         false, Maker<QuorvelPlot>()},
        {"QuorvelComm", "CtlComm", "quorvel/widgets/links.h", "Serial UPS link (Lumiq.CtlComm), invisible at run time",
         "Polls a UPS on a serial line once a second. Call startComm(port) or startCommPath(device); "
         "dataReady() follows each valid status frame and data holds the readings; error(text) reports "
         "a bad frame or a silent line. Shown only in the designer.",
         false, Maker<QuorvelComm>()},
        {"QuorvelNet", "CtlNet", "quorvel/widgets/links.h", "TCP link (Lumiq.CtlNet)",
         "One TCP socket behind a globe: remoteHost, localPort, listen(), sendData(); connectionRequest, "
         "dataArrival and error arrive as signals.",
         false, Maker<QuorvelNet>()},
    };
    // The plugins keep references to these entries, so the table must outlive them; the
    // function-local static is built once on first call and lasts until the program exits.
    return entries;
}

}  // namespace quorvel::designer
