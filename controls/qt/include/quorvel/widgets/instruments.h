#pragma once

#include <quorvel/widgets/quorvel_widget.h>

// Thermometer, needle gauge and strip chart. Single-precision values of the controls are double
// here, as in Qt's own widgets; the control keeps a 32-bit float.

// Lumiq.CtlTherm. max and min are the control's Max and MIN.
class QUORVEL_WIDGETS_EXPORT QuorvelTherm : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double max READ max WRITE setMax NOTIFY maxChanged)
    Q_PROPERTY(double min READ min WRITE setMin NOTIFY minChanged)

public:
    explicit QuorvelTherm(QWidget *parent = nullptr);
    QString caption() const;
    double value() const;
    double max() const;
    double min() const;

public Q_SLOTS:
    void setCaption(const QString &caption);
    void setValue(double value);
    void setMax(double max);
    void setMin(double min);

Q_SIGNALS:
    void captionChanged(const QString &caption);
    void valueChanged(double value);
    void maxChanged(double max);
    void minChanged(double min);

protected:
    QuorvelTherm(const char *controlClassName, QWidget *parent);
};

// Lumiq.CtlNetClient: the same thermometer under its second class identity.
class QUORVEL_WIDGETS_EXPORT QuorvelNetClient : public QuorvelTherm {
    Q_OBJECT

public:
    explicit QuorvelNetClient(QWidget *parent = nullptr);
};

// Lumiq.CtlAngular2_: needle gauge with an alarm band, two captions and a background picture
// chosen by number (angPic, one of the library's pictures 30000 to 30008, 0 for none).
class QUORVEL_WIDGETS_EXPORT QuorvelAngular : public QuorvelWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double max READ max WRITE setMax NOTIFY maxChanged)
    Q_PROPERTY(double min READ min WRITE setMin NOTIFY minChanged)
    Q_PROPERTY(double alarmLow READ alarmLow WRITE setAlarmLow)
    Q_PROPERTY(double alarmHigh READ alarmHigh WRITE setAlarmHigh)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QString caption2 READ caption2 WRITE setCaption2)
    Q_PROPERTY(int angPic READ angPic WRITE setAngPic)
    Q_PROPERTY(double ang1 READ ang1 WRITE setAng1)
    Q_PROPERTY(double ang2 READ ang2 WRITE setAng2)

public:
    explicit QuorvelAngular(QWidget *parent = nullptr);
    double value() const;
    double max() const;
    double min() const;
    double alarmLow() const;
    double alarmHigh() const;
    QString caption() const;
    QString caption2() const;
    int angPic() const;
    double ang1() const;
    double ang2() const;

public Q_SLOTS:
    void setValue(double value);
    void setMax(double max);
    void setMin(double min);
    void setAlarmLow(double alarmLow);
    void setAlarmHigh(double alarmHigh);
    void setCaption(const QString &caption);
    void setCaption2(const QString &caption2);
    void setAngPic(int angPic);
    void setAng1(double ang1);
    void setAng2(double ang2);

Q_SIGNALS:
    void valueChanged(double value);
    void maxChanged(double max);
    void minChanged(double min);
};

// Lumiq.CtlPlot2_: a two-trace strip chart of 50 samples with its own scale bars.
class QUORVEL_WIDGETS_EXPORT QuorvelPlot : public QuorvelWidget {
    Q_OBJECT

public:
    explicit QuorvelPlot(QWidget *parent = nullptr);

public Q_SLOTS:
    // One sample of each trace, red and green.
    void plot(double p1, double p2);
    void cls();
};
