#pragma once

#include "acquisition/datareader.h"
#include "config/devicetype.h"
#include "finders/searchparams.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QModbusDevice>
#include <QVector>

class QModbusReply;
class QModbusTcpClient;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(logModbusDataReader)

// The reader of the "Modbus 1Hz" and "Modbus 100Hz" interrogators, which find
// their peaks themselves and publish each channel's peak wavelengths in a
// block of input registers. Polls the blocks one channel after the other as a
// Modbus TCP client, one request in flight, and emits one complete pass at
// most once per period (the rate, ms).
//
// A lost or refused connection is said once in logMessage and retried every
// reconnectDelayMs until it is back (said once more) or stop() is called;
// polling then starts again at channel 0. GUI thread only.
class ModbusDataReader : public DataReader
{
    Q_OBJECT

public:
    static constexpr quint16 defaultModbusPort = 502;
    static constexpr quint16 baseRegister = 1001;
    static constexpr int defaultReconnectDelayMs = 10000;
    static constexpr int unitId = 1;

    // `port`, `auxPort`, `searchParams` and the two commands are kept for the
    // builders' common signature and not used: the Modbus port is set apart.
    ModbusDataReader(QHostAddress host, quint16 port, quint16 auxPort, quint16 rate,
                     DeviceType type, const QVector<int> &channelIds,
                     QVector<SearchParams> searchParams, const QByteArray &startCommand,
                     const QByteArray &stopCommand, QObject *parent = nullptr);
    ~ModbusDataReader() override;

    // Takes effect at the next connection attempt.
    void setModbusPort(quint16 port) { modbusPort = port; }
    void setReconnectDelayMs(int ms) { reconnectDelayMs = ms; }

    // Register layout of a device type: distance between two channels'
    // blocks, between two values inside a block, and registers read per block.
    struct Layout
    {
        quint16 blockStride;
        quint16 valueStep;
        quint16 registerCount;
    };
    static Layout layoutOf(DeviceType type);

    // The peak wavelengths (nm) held by one block's registers, unsorted: each
    // value is a single-precision number whose low 16 bits come first; only
    // finite values strictly inside 1500..1600 nm are kept.
    static std::vector<double> decodePeaks(const QVector<quint16> &registers, Layout layout);

public slots:
    void restart() override;
    void stop() override;
    void onNewData();
    void connectModbus();
    void sendRequest();
    void readReady(QModbusDevice::State state);
    void emitResults();

signals:
    void readNext();

private:
    void onLoss();
    void emitCollection();

    QHostAddress host;
    quint16 port;
    quint16 auxPort;
    quint16 rate;
    Layout layout;
    DeviceType type;
    QVector<int> channelIds;
    QModbusTcpClient *client; // child
    QTimer *periodTimer; // child; sets resultsDue every `rate` ms
    QTimer *reconnectTimer; // child, single shot
    quint8 cursor = 0; // position of the channel requested next
    SensorDefVector sensors; // collected since the last emission
    ChannelsVector channels;
    QElapsedTimer sinceEmission;
    bool resultsDue = false;

    QModbusReply *pending = nullptr; // the one request in flight, or null
    quint16 modbusPort = defaultModbusPort;
    int reconnectDelayMs = defaultReconnectDelayMs;
    bool running = false; // between restart() and stop()
    bool lost = false; // a loss was said and no connection is back yet
};
