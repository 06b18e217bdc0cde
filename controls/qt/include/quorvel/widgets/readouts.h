#pragma once

#include <quorvel/widgets/quorvel_widget.h>

// Seven-segment readouts. Single-precision values of the controls are double here, as in Qt's
// own widgets; the control keeps a 32-bit float, so a value reads back rounded to one.

// Lumiq.CtlLCD: three integer digits and one decimal.
class QUORVEL_WIDGETS_EXPORT QuorvelLcd : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit QuorvelLcd(QWidget *parent = nullptr);
    double value() const;

public Q_SLOTS:
    void setValue(double value);

Q_SIGNALS:
    void valueChanged(double value);

protected:
    QuorvelLcd(const char *controlClassName, QWidget *parent);
};

// Lumiq.CtlLCD2_: two integer digits and two decimals.
class QUORVEL_WIDGETS_EXPORT QuorvelLcd2 : public QuorvelLcd {
    Q_OBJECT

public:
    explicit QuorvelLcd2(QWidget *parent = nullptr);
};

// Lumiq.CtlPercent: five cells showing a number, or a percentage when mode is true.
class QUORVEL_WIDGETS_EXPORT QuorvelPercent : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    explicit QuorvelPercent(QWidget *parent = nullptr);
    double value() const;
    bool mode() const;

public Q_SLOTS:
    void setValue(double value);
    void setMode(bool mode);

Q_SIGNALS:
    void valueChanged(double value);
    void modeChanged(bool mode);
};
