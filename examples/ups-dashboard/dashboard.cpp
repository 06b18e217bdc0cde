#include "dashboard.h"

#include "ui_dashboard.h"

#include <QDateTime>
#include <QFile>

#include <cmath>

#include <algorithm>

Dashboard::Dashboard(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::Dashboard>()), temperature_(std::nan("")) {
    ui->setupUi(this);
    ui->temperature->hide();
    connect(ui->link, &QuorvelComm::dataReady, this, &Dashboard::showReading);
    // The link's error signal hands its text by reference, so the connection must be direct;
    // same-thread connections are.
    connect(ui->link, &QuorvelComm::error, this, &Dashboard::showLinkError);
}

Dashboard::~Dashboard() = default;

void Dashboard::start(const QString &device) {
    device_ = device;
    ui->status->setText(tr("Waiting for the UPS on %1").arg(device));
    ui->link->startCommPath(device);
}

void Dashboard::showReading() {
    const QuorvelSample17 s = ui->link->data();
    ui->inputA->setValue(s.Vi0);
    ui->inputB->setValue(s.Vi1);
    ui->inputC->setValue(s.Vi2);
    showTemperature();
    // The most loaded phase is the one that limits the UPS.
    ui->load->setValue(std::max({s.Io0, s.Io1, s.Io2}));
    ui->chart->plot(s.Vi0, s.Vo0);
    ui->status->setText(tr("%1  %2").arg(device_, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    Q_EMIT readingShown(s);
}

void Dashboard::setTemperatureFile(const QString &path) {
    temperatureFile_ = path;
    showTemperature();
}

void Dashboard::showTemperature() {
    QFile file(temperatureFile_);
    bool ok = false;
    const double milli = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toDouble(&ok) : 0;
    temperature_ = ok ? milli / 1000 : std::nan("");
    // A thermometer showing a made-up 0 would be worse than none.
    ui->temperature->setVisible(ok);
    if (ok) ui->temperature->setValue(temperature_);
}

void Dashboard::showLinkError(QString &text) {
    ui->status->setText(tr("%1  %2").arg(device_, text));
}
