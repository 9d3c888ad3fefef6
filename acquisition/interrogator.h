#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class DataEngineering;
class DataReader;
class DeviceBuilder;
class DeviceStarter;
class SpectrumInverter;

// One acquisition: owns the reader, the processing chain, the optional
// start-up sequence and the optional spectrum inverter that a device builder
// made, wires them, and re-emits their results and messages so that the
// main window connects its consumers to one object. Lives in the GUI thread.
//
// On stopped() the owner disconnects every output and deletes the object
// with deleteLater(), never inside the delivery of stopped() itself.
class Interrogator : public QObject
{
    Q_OBJECT

public:
    explicit Interrogator(QObject *parent = nullptr);
    // Deletes starter, reader, chain and inverter, in that order.
    ~Interrogator() override;

    // Asks the builder for the parts and wires them. Stays empty when the
    // builder gives no reader or no chain. `flag` is not used.
    void createDevice(DeviceBuilder *builder, bool flag);

signals:
    void valuesReceived(SensorDefVector values);
    void rawDataReceived(ChannelsVector channels);
    void logMessage(QString message);
    void errorMessage(QString message);
    void started(QDateTime time);
    void stopped();
    void error(int _error, QString _message);

public slots:
    void start();
    void stop();
    // Writes `_msg` to the message pane unless `_err` is 100.
    void setError(int _err, QString _msg);
    void deleteStarter(bool);

private:
    DataReader *reader = nullptr; // owned
    DataEngineering *engineering = nullptr; // owned
    DeviceStarter *starter = nullptr; // owned
    SpectrumInverter *inverter = nullptr; // owned
};
