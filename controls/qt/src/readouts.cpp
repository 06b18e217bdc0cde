/*
 * Qt widget classes for the LCD and percent readouts. Each passes its control class name to
 * QuorvelWidget and maps its Qt accessors to getMember and putMember calls keyed by dispatch id.
 * QuorvelLcd2 reuses QuorvelLcd's accessors under a different control class name.
 */
#include <quorvel/widgets/readouts.h>

#include "dispatch_ids.h"

namespace ids = quorvel::widgets::ids;

QuorvelLcd::QuorvelLcd(QWidget *parent) : QuorvelWidget("CtlLCD", parent) {}
QuorvelLcd::QuorvelLcd(const char *controlClassName, QWidget *parent) : QuorvelWidget(controlClassName, parent) {}
double QuorvelLcd::value() const { return getMember(ids::lcd::Value).toDouble(); }
void QuorvelLcd::setValue(double value) { putMember(ids::lcd::Value, value); }

QuorvelLcd2::QuorvelLcd2(QWidget *parent) : QuorvelLcd("CtlLCD2_", parent) {}

QuorvelPercent::QuorvelPercent(QWidget *parent) : QuorvelWidget("CtlPercent", parent) {}
double QuorvelPercent::value() const { return getMember(ids::percent::Value).toDouble(); }
bool QuorvelPercent::mode() const { return getMember(ids::percent::Mode).toBool(); }
void QuorvelPercent::setValue(double value) { putMember(ids::percent::Value, value); }
void QuorvelPercent::setMode(bool mode) { putMember(ids::percent::Mode, mode); }
