#pragma once

#include "config/devicetype.h"

#include <QMetaType>
#include <QString>
#include <QVector>

// The interrogator of the loaded configuration version as the record editor
// (DeviceOptions) hands it out: what acquisition, the tool tabs, autoscan
// and the window title read. Without a version the ports and the channel
// are -1 and every channel is active.
struct devops
{
    QString ip;
    int port = -1;
    DeviceType type = DeviceNotValid;
    int channels = 0;
    int auxPort = -1;
    // Hz; for the two Modbus types the polling period in ms.
    int rate = 0;
    bool dynwaveAsStatic = false; // types 4 and 9
    int asStaticChannel = -1;
    QVector<int> activeChannels{0, 1, 2, 3}; // 5 Hz types
    bool logSpectrum = false; // type 6
};

Q_DECLARE_METATYPE(devops)
