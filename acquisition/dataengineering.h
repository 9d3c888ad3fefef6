#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"

#include <QObject>
#include <QString>
#include <QThread>

class ConfigProvider;
class MeasurementWrapper;
class PhysicalValuesCalculator;
class RuntimeSensorFinder;
class SensorsValidator;

// One acquisition's processing chain: peak search (spectra in) or sensor
// validation (peak lists in), then physical values, then averaging. The
// stages run in `workerThread`; this object stays in the thread that made it
// (the GUI thread), so the hops into and out of the worker are queued and
// dataProcessed is emitted here.
class DataEngineering : public QObject
{
    Q_OBJECT

public:
    enum Mode { FullChain = 0, SensorChain = 1, TarskChain = 3 };

    // Every factory returns a running chain owned by the caller.
    static DataEngineering *createFullDataEngineering(const ConfigProvider *provider,
                                                      QObject *parent = nullptr);
    static DataEngineering *createSensorDataEngineering(const ConfigProvider *provider,
                                                        QObject *parent = nullptr);
    static DataEngineering *createTarskDataEngineering(const ConfigProvider *provider,
                                                       QObject *parent = nullptr);

    // Quits and joins the worker, then deletes the stages; inputs and
    // results still queued are dropped.
    ~DataEngineering() override;

    int chainMode() const { return mode; }

    // Target of the stages' error texts: emits error(102, text).
    void setError(QString text);

signals:
    void dataProcessed(SensorDefVector values);
    void logMessage(QString message);
    void errorMessage(QString message);
    void error(int _error, QString _message);
    // Internal hops into the worker thread.
    void tracesReceived(ChannelsVector traces);
    void valuesReceived(SensorDefVector values);

public slots:
    void setSensors(SensorDefVector _sensors);
    void setTraces(ChannelsVector _traces);

protected:
    DataEngineering(const ConfigProvider *provider, int mode, QObject *parent);
    // Builds the sensor-chain stages (modes 1 and 3), wires and starts them.
    void buildSensorChain();
    // Moves the built stages into the worker thread and starts it.
    void startWorker();

    const ConfigProvider *configProvider; // not owned
    int mode;
    RuntimeSensorFinder *finder = nullptr; // owned; full chain only
    SensorsValidator *validator = nullptr; // owned; sensor chains only
    PhysicalValuesCalculator *calculator = nullptr; // owned
    MeasurementWrapper *averager = nullptr; // owned
    QThread workerThread;
};
