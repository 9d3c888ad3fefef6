#pragma once

#include "acquisition/dynamic/commandsequencestarter.h"

#include <QDateTime>

Q_DECLARE_LOGGING_CATEGORY(logDynWaveDeviceStarter)

// Configures a "WaveDynamic" interrogator (also when it is read as a static
// one): stop, set its clock, start, every channel's threshold and gain, the
// rate, stop, status.
class DynWaveDeviceStarter : public CommandSequenceStarter
{
    Q_OBJECT

public:
    // `searchParams`: one entry per interrogator channel, in channel order.
    DynWaveDeviceStarter(QHostAddress host, quint16 port, QVector<SearchParams> searchParams,
                         int rate, DeviceType deviceType, QObject *parent = nullptr);

    // Date and time come from the one reading `now`, so that they cannot
    // straddle midnight.
    QVector<Step> steps(const QDateTime &now) const;
    int acquisitionRate() const { return rate; }

public slots:
    void start() override;

private:
    int rate;
};
