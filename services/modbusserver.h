#pragma once

#include "app/sensordef.h"
#include "device/modbustcptransport.h"
#include "services/sensorsuperviser.h"
#include "services/varsrepresentation.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QVector>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logModBusServer)

// One run of table entries to be written; in the bit tables each value is
// 0 or 1.
struct DataQuantum
{
    int registerType = QModbusDataUnit::Invalid; // a QModbusDataUnit::RegisterType
    quint16 startAddress = 0;
    QVector<quint16> values;
};

// Exports the latest value of every configured sensor over Modbus TCP: each
// valid entry of the export map puts one quantity of one sensor into one of
// four tables of 65535 entries, encoded by the representation. Clients may
// only read; while there are no data, or the data of the sensor that
// arrived first are older than the valid timeout, every request gets
// exception 0x03.
//
// Lives in a thread of its own, reached only through queued connections:
// slots, table writes and request answers run one after another in that
// thread, so a response never mixes two value vectors and no lock is taken.
//
// Reads are answered from a copy of the tables kept as they travel on the
// wire (registers high byte first, one byte per bit), which every table
// write updates; other requests go through processRequest().
class ModBusServer : public ModbusTcpTransport
{
    Q_OBJECT

public:
    // validTimeoutMs 0 switches the age test off; thinningRate n takes every
    // n-th value vector (1 or less: each one).
    ModBusServer(int validTimeoutMs, bool initNow, int thinningRate, QObject *parent = nullptr);
    ~ModBusServer() override;

public slots:
    void init();
    void connectToDevice(QString _host, QString _port, int _id);
    void disconnectFromDevice();
    void toggleDevice(QString _host, QString _port, int _id);
    void setSensorDataRated(SensorDefVector _defs);
    void setSensorDataInternal(SensorDefVector _defs);
    void setSupervisers(QVector<SensorSuperviser> _supervisers);
    void setVarsRepresentation(VarsRepresentation _vars_repr);
    void setModbusOutputThinningRate(int _rate);
    void onStateChanged(QModbusDevice::State _state);
    void onErrorOccurred(QModbusDevice::Error _error);

signals:
    void modbusTablesDataUpdated();
    void logMessage(QString);
    // For the main window's error box; the server reports through logMessage.
    void errorMessage(QString);
    void started(bool);
    void stoped(bool);

protected:
    QModbusResponse processRequest(const QModbusPdu &request) override;
    bool writeData(const QModbusDataUnit &unit) override;
    int answerDirectly(const char *request, int size, char *reply) override;

private:
    // 0 while requests may be answered; otherwise the exception code: there
    // are no data, or those of the first stored sensor are too old.
    int dataException() const;
    void updateModbusTablesData();
    void zeroTables();
    // The words or bits of one superviser's quantity taken from `record`.
    QVector<quint16> encode(const SensorSuperviser &superviser, const SensorDef &record) const;
    // Rebuilds the sensor-id index of the stored records.
    void reindexSensorData();

    QVector<SensorDef> sensorData; // in order of first arrival
    QVector<SensorSuperviser> supervisers;
    VarsRepresentation representation;
    int validTimeoutMs;
    int thinningRate;
    int thinningCounter = 1;

    QHash<int, int> recordIndex; // sensor id -> position in sensorData
    QSet<int> latestSensorIds; // the sensors of the latest accepted vector
    bool tablesInstalled = false;
    // The tables as read on the wire: coils and discrete inputs one byte of
    // 0 or 1 per entry, holding and input registers two bytes each, high
    // byte first.
    std::vector<quint8> coilImage;
    std::vector<quint8> discreteInputImage;
    std::vector<char> holdingRegisterImage;
    std::vector<char> inputRegisterImage;
};
