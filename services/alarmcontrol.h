#pragma once

#include "app/channelsensors.h"
#include "app/configsensor.h"
#include "app/sensordef.h"
#include "config/intchanneldef.h"
#include "config/switchconfig.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class ConfigProvider;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(logAlarmControl)

// The health supervisor of the acquisition chain. While no acquisition runs
// it polls the interrogator with ":STAT?" (poll mode); while one runs it
// tests the kept spectra and sensor values for freshness and completeness
// on every tick (acquisition mode). It reports sixteen system flags (codes
// 0 to 15, one signal each) and the validity of every tested channel, switch
// channel and sensor. Lives in the GUI thread; the provider is not owned.
class AlarmControl : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since 1970-01-01T00:00:00 UTC.
    using Clock = std::function<qint64()>;

    static constexpr quint16 defaultStatusPort = 3500;

    // Both intervals in ms. Loads the channels and sensors to test at once.
    AlarmControl(int acquisitionTestInterval, int pollInterval, ConfigProvider *provider,
                 QObject *parent = nullptr);
    ~AlarmControl() override;

    QString stateName(int state) const;
    // Recomputes the maximal data age when `multiply` is 0 or more.
    void setDiffTimeMultiply(int multiply);

    // Data are fresh while younger than this, in ms.
    qint64 maxDataAge() const { return maxDiffTime; }
    void setMaxDataAge(qint64 ms) { maxDiffTime = ms; }
    // The TCP port that ":STAT?" goes to.
    void setStatusPort(quint16 port) { statusPort = port; }
    // The time that freshness is measured against.
    void setClock(Clock clock) { now = std::move(clock); }
    bool isStarted() const { return isStart; }

public slots:
    void start();
    void start(int _timeout, int _con_timeout);
    void stop();
    void reset();
    void startAcquisition(bool);
    void startDataWrite(bool);
    void toggleSpectrumWrite(bool _state);
    void startModbusServer();
    void startExtDbServer(bool);
    void stopAcquisition(bool);
    void stopDataWrite(bool);
    void stopModbusServer();
    void stopExtDbServer(bool);
    void setRawData(ChannelsVector _data);
    void setValues(SensorDefVector _data);
    void setFrequency(int _value);
    void tcpError(int _error, const QString &_message);
    void onUpdate();
    void onSetVersion(int _version);
    void onTestChannels();
    void onTestValues();
    void onTestConnection();
    void onError(int, const QString &_message);
    void statSuccess(const QByteArray &_data, const QByteArray &_attach);
    void statFailed();
    void statDenied();

signals:
    void test_channnels();
    void test_sensors();
    void delete_scpi();
    void updateProvider();
    void setVersion(int);
    void logMessage(QString);
    void errorMessage(QString);
    void clearState();
    void resetState(bool _device, bool _state, bool _config);
    void started(bool);
    void deviceConnected(bool);
    void commandConnected(bool);
    void deviceValid(bool);
    void deviceState(QString);
    void deviceState(int);
    void switchesValid(bool);
    void switchState(QString, bool);
    void switchState(int, bool);
    void switchStateID(int, bool);
    void acquisitionState(bool);
    void dataWriting(bool);
    void dataReceived(bool);
    void spectrumWriting(bool);
    void spectrumReceived(bool);
    void modbusWriting(bool);
    void extDbWriting(bool);
    void channelsValid(bool);
    void intChannelValid(int _number, bool _valid);
    void intChannelValidID(int _id, bool _valid);
    void switchChannelValid(QString _switchName, int _number, bool _valid);
    void switchChannelValid(int _intChannelNumber, int _number, bool _valid);
    void switchChannelValidID(int _id, bool _valid);
    void sensorsFound(bool);
    void sensorsCalculated(bool);
    void sensorsValid(bool);
    void sensorValid(QString _name, bool _found, bool _calculated);
    void sensorValid(int _intChannelNumber, int _switchChannelNumber, int _position, bool _found,
                     bool _calculated);
    void sensorValidID(int _id, bool _found, bool _calculated);
    void tcpAbort(bool);

private:
    enum Mode { Idle, Poll, Acquisition };

    // What the value test reports per configured sensor, worked out once
    // per configuration load rather than on every tick.
    struct SensorReport
    {
        QString displayName;
        int intChannelNumber = -1;
        int switchChannelNumber = 0; // 0 for a sensor without switch
    };

    void onTick();
    void enterMode(Mode next, int intervalMs);
    void updateMaxDataAge();
    void reportStatus(bool connected, bool valid);
    // The freshness flags of both tests; `received` is the spectrum or the
    // value flag.
    void reportFreshness(bool fresh, void (AlarmControl::*received)(bool));
    void excludeEmptyChannels(QVector<IntChannelDef> &scheme, const QVector<ConfigSensor> &sensors);
    void testChannels();
    void testValues();
    // The value record of configured sensor `index`, or null when the kept
    // values hold none for it.
    const SensorDef *recordFor(int index);

    QTimer *timer; // child
    int acquisitionTestInterval; // ms
    int pollInterval; // ms
    ConfigProvider *provider; // not owned; may be null
    QVector<SwitchConfig> switchConfigs;
    QVector<IntChannelDef> scheme; // left-out channels carry id -1
    QVector<ConfigSensor> sensors;
    QVector<SensorReport> sensorReports; // parallel to `sensors`
    ChannelsVector rawData;
    SensorDefVector values;
    // Sensor id to index in `values`; built only when the values are not in
    // configuration order, and dropped with every new vector.
    QHash<int, int> valueIndex;
    bool valueIndexBuilt = false;
    qint64 maxDiffTime = 1010; // ms
    bool isStart = false;
    Mode mode = Idle;
    int coeff = 1000;
    int shift = 10;
    int multiply = 1;
    int frequency = 1;
    quint16 statusPort = defaultStatusPort;
    Clock now;
};
