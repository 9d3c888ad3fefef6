#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"

#include <QObject>
#include <QString>

// The source of one acquisition's data. A reader lives in the GUI thread;
// whatever it runs elsewhere (a stream thread) hands its data back to it.
class DataReader : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // (Re)starts continuous acquisition on the device and begins emitting.
    virtual void restart() = 0;
    // Stops acquisition on the device; stopped() follows when done.
    virtual void stop() = 0;

signals:
    // Sensor lists of devices that report peaks.
    void getSensors(SensorDefVector _sensors);
    // Spectra, or peak lists drawn as spectra.
    void getRawSensors(ChannelsVector _channels);
    void error(int _error, QString _message);
    void logMessage(QString message);
    void errorMessage(QString message);
    // The reader's last act: receivers may delete it while this is delivered.
    void stopped(bool ok);
};
