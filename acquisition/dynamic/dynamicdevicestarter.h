#pragma once

#include "acquisition/dynamic/commandsequencestarter.h"

Q_DECLARE_LOGGING_CATEGORY(logDynamicDeviceStarter)

// Configures a "Dynamic" interrogator before it streams peaks: stop, start,
// every channel's threshold and gain, stop, status.
class DynamicDeviceStarter : public CommandSequenceStarter
{
    Q_OBJECT

public:
    // `searchParams`: one entry per interrogator channel, in channel order.
    DynamicDeviceStarter(QHostAddress host, quint16 port, QVector<SearchParams> searchParams,
                         DeviceType deviceType, QObject *parent = nullptr);

    QVector<Step> steps() const;

public slots:
    void start() override;
};
