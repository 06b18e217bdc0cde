/*
 * Typed accessors for the thermometer, needle gauge and strip chart, each a single getMember,
 * putMember or callMember on the control's fixed dispid. Failures never throw. A getter then
 * receives an invalid QVariant and returns 0 or an empty string, and the error goes out through
 * callFailed and lastErrorNumber().
 */
#include <quorvel/widgets/instruments.h>

#include "dispatch_ids.h"

namespace ids = quorvel::widgets::ids;

QuorvelTherm::QuorvelTherm(QWidget *parent) : QuorvelWidget("CtlTherm", parent) {}
// Lets a subclass host another control class behind the thermometer's accessors.
QuorvelTherm::QuorvelTherm(const char *controlClassName, QWidget *parent) : QuorvelWidget(controlClassName, parent) {}
QString QuorvelTherm::caption() const { return getMember(ids::therm::Caption).toString(); }
double QuorvelTherm::value() const { return getMember(ids::therm::Value).toDouble(); }
double QuorvelTherm::max() const { return getMember(ids::therm::Max).toDouble(); }
double QuorvelTherm::min() const { return getMember(ids::therm::Min).toDouble(); }
void QuorvelTherm::setCaption(const QString &caption) { putMember(ids::therm::Caption, caption); }
// The control keeps a 32-bit float, so value() may read back rounded.
void QuorvelTherm::setValue(double value) { putMember(ids::therm::Value, value); }
void QuorvelTherm::setMax(double max) { putMember(ids::therm::Max, max); }
void QuorvelTherm::setMin(double min) { putMember(ids::therm::Min, min); }

// Same accessors and dispids as QuorvelTherm, on a CtlNetClient control.
QuorvelNetClient::QuorvelNetClient(QWidget *parent) : QuorvelTherm("CtlNetClient", parent) {}

QuorvelAngular::QuorvelAngular(QWidget *parent) : QuorvelWidget("CtlAngular2_", parent) {}
double QuorvelAngular::value() const { return getMember(ids::angular::Value).toDouble(); }
double QuorvelAngular::max() const { return getMember(ids::angular::Max).toDouble(); }
double QuorvelAngular::min() const { return getMember(ids::angular::Min).toDouble(); }
double QuorvelAngular::alarmLow() const { return getMember(ids::angular::AlarmLow).toDouble(); }
double QuorvelAngular::alarmHigh() const { return getMember(ids::angular::AlarmHigh).toDouble(); }
QString QuorvelAngular::caption() const { return getMember(ids::angular::Caption).toString(); }
QString QuorvelAngular::caption2() const { return getMember(ids::angular::Caption2).toString(); }
int QuorvelAngular::angPic() const { return getMember(ids::angular::AngPic).toInt(); }
double QuorvelAngular::ang1() const { return getMember(ids::angular::Ang1).toDouble(); }
double QuorvelAngular::ang2() const { return getMember(ids::angular::Ang2).toDouble(); }
void QuorvelAngular::setValue(double value) { putMember(ids::angular::Value, value); }
void QuorvelAngular::setMax(double max) { putMember(ids::angular::Max, max); }
void QuorvelAngular::setMin(double min) { putMember(ids::angular::Min, min); }
void QuorvelAngular::setAlarmLow(double alarmLow) { putMember(ids::angular::AlarmLow, alarmLow); }
void QuorvelAngular::setAlarmHigh(double alarmHigh) { putMember(ids::angular::AlarmHigh, alarmHigh); }
void QuorvelAngular::setCaption(const QString &caption) { putMember(ids::angular::Caption, caption); }
void QuorvelAngular::setCaption2(const QString &caption2) { putMember(ids::angular::Caption2, caption2); }
// Handed over unchanged; the header gives 0 as no picture.
void QuorvelAngular::setAngPic(int angPic) { putMember(ids::angular::AngPic, angPic); }
void QuorvelAngular::setAng1(double ang1) { putMember(ids::angular::Ang1, ang1); }
void QuorvelAngular::setAng2(double ang2) { putMember(ids::angular::Ang2, ang2); }

QuorvelPlot::QuorvelPlot(QWidget *parent) : QuorvelWidget("CtlPlot2_", parent) {}

// Both samples travel as one argument list, in the order p1, p2. Anything the control writes back
// into args is dropped when the list goes out of scope.
void QuorvelPlot::plot(double p1, double p2) {
    QVariantList args{p1, p2};
    callMember(ids::plot::Plot, &args);
}

// Takes no arguments, so a null list is passed.
void QuorvelPlot::cls() { callMember(ids::plot::Cls); }
