#pragma once

#include "services/modbussuperviser.h"

#include <QHash>
#include <QModbusDevice>
#include <QObject>
#include <QString>
#include <QVector>

class QModbusServer;

// Publishes the health flags as Modbus discrete inputs, over TCP or as an
// RTU slave on a serial line. Each flag goes to the offset of its address in
// one of the four address lists, and only when that address is valid; the
// resets clear fixed blocks of the table. Lives in the GUI thread: the
// supervisor's signals reach the setters by direct connection and the
// transport answers requests from the same event loop.
class AlarmModbusServer : public QObject
{
    Q_OBJECT

public:
    enum Type { Tcp = 0, Rtu = 1 };

    // Discrete inputs 0 .. tableSize - 1: 20 system entries, 16 interrogator
    // channels, 16 x 16 switch channels, 25 sensors per channel position.
    static constexpr int systemFirst = 0;
    static constexpr int intChannelFirst = 20;
    static constexpr int swChannelFirst = 36;
    static constexpr int sensorFirst = 292;
    static constexpr int tableSize = 6692;

    // A type other than Tcp or Rtu makes a server without transport, on
    // which every operation does nothing.
    AlarmModbusServer(int type, int unitAddress, QObject *parent = nullptr);
    ~AlarmModbusServer() override;

    // The discrete input at `address`, 0 or 1; -1 without transport or
    // outside the table.
    int flagAt(int address) const;
    int state() const { return deviceState; }

    // Set between construction and start(). Serial values are Qt's
    // QSerialPort enumeration values; one that is not valid (for instance -1
    // from an unset setting) leaves the default of 9600 baud, 8 data bits,
    // no parity, 1 stop bit.
    QString tcpAddress = QStringLiteral("127.0.0.1");
    int tcpPort = 502;
    QString serialPortName = QStringLiteral("COM3");
    int serialBaudRate = 9600;
    int serialDataBits = 8;
    int serialParity = 0;
    int serialStopBits = 1;

public slots:
    void start();
    void stop();
    void resetState(bool _device, bool _state, bool _config);
    void clearState();

    void setDeviceConnected(bool _connected);
    void setCommandConnected(bool _connected);
    void setDeviceValid(bool _valid);
    void setSwitchesValid(bool _valid);
    void setAcquisitionState(bool _state);
    void setDataWriting(bool _writing);
    void setDataReceived(bool _received);
    void setSpectrumWriting(bool _writing);
    void setSpectrumReceived(bool _received);
    void setModbusWriting(bool _writing);
    void setExtDbWriting(bool _writing);
    void setTcpAbort(bool _abort);
    void setChannelsValid(bool _valid);
    void setSensorsFound(bool _found);
    void setSensorsCalculated(bool _calculated);
    void setSensorsValid(bool _valid);

    void setIntChannelValid(int _channel_id, bool _valid);
    void setSwitchChannelValid(int _sw_channel_id, bool _valid);
    // Publishes `_calculated`; whether the sensor was found is not published.
    void setSensorValid(int _sensor_id, bool, bool _calculated);

    void setSystemSupervisers(QVector<ModbusSuperviser> _systs);
    void setSensorSupervisers(QVector<ModbusSuperviser> _sens);
    void setIntChannelSupervisers(QVector<ModbusSuperviser> _ints);
    void setSwChannelSupervisers(QVector<ModbusSuperviser> _sws);

    void onStateChanged(int _state);
    void onErrorDevice(QModbusDevice::Error _error);

signals:
    void logMessage(QString);
    void errorMessage(QString);
    void connected(bool);

private:
    // The four address lists as lookups: watched item (flag code or id) to
    // the offset of its first address; -1 when that address is not valid or
    // lies outside the table.
    using Offsets = QHash<int, int>;

    static Offsets offsetsOf(const QVector<ModbusSuperviser> &list);
    // Puts `next` in place of `current`: a flag whose address moved takes
    // its value along at once, and an address left without a flag reads 0.
    void replaceOffsets(Offsets &current, Offsets next);
    void writeFlag(const Offsets &offsets, int ref, bool value);
    // Writes 0 at every marked address, one data unit per contiguous run.
    void clearMarked(const QVector<bool> &marked);
    void applyConnectionParameters();

    int type;
    QModbusServer *transport = nullptr; // child; none for an unknown type
    int unitAddress;
    int deviceState = QModbusDevice::UnconnectedState;

    Offsets systemOffsets;
    Offsets sensorOffsets;
    Offsets intChannelOffsets;
    Offsets swChannelOffsets;
};
