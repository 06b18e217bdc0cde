#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Dashboard;
}
struct QuorvelSample17;

// The form from dashboard.ui, fed by its serial link control.
class Dashboard : public QWidget {
    Q_OBJECT

public:
    explicit Dashboard(QWidget *parent = nullptr);
    ~Dashboard() override;

    // Opens the UPS's serial device (a real port or the simulator's pseudo-terminal).
    void start(const QString &device);
    // The UPS reports no temperature: the thermometer shows the cabinet's, read from a file
    // holding millidegrees Celsius (a Linux thermal zone's temp). Without one it is hidden.
    void setTemperatureFile(const QString &path);
    // The last temperature shown, NaN when none could be read.
    double temperature() const { return temperature_; }

Q_SIGNALS:
    // After the widgets show a new reading.
    void readingShown(const QuorvelSample17 &sample);

private:
    void showReading();
    void showLinkError(QString &text);

    std::unique_ptr<Ui::Dashboard> ui;
    void showTemperature();

    QString device_;
    QString temperatureFile_;
    double temperature_;
};
