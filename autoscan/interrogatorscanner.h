#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "finders/searchparams.h"

#include <QObject>
#include <QString>

class AutoscanDataEngineering;
class DataReader;
class DeviceBuilder;
class DeviceStarter;
class SpectrumInverter;

// Runs one autoscan: takes a reader, an autoscan chain and (by family) a
// starter or a spectrum inverter from a builder, starts them, keeps the
// chain's first result and stops the reader. The driver destroys the
// scanner after finished() or aborted(); both are emitted as the last act of
// the slot that emits them, so a handler may delete the scanner. The result
// fields stay readable until then. GUI thread; only the chain's stages run
// in its worker thread (and a static reader decodes its frames in its
// stream's thread).
class InterrogatorScanner : public QObject
{
    Q_OBJECT

public:
    explicit InterrogatorScanner(QObject *parent = nullptr);
    // Destroys the reader, the chain (joining its worker), the starter and
    // the inverter, in this order.
    ~InterrogatorScanner() override;

    // Takes the objects of one autoscan from `builder` and wires them; the
    // builder is not kept. Building that fails leaves nothing to scan with.
    void createDevice(DeviceBuilder *builder);

    bool isRunning() const { return running; }

    // Every sensor of the taken result whose wavelength is not 0.
    SensorDefVector foundSensors;
    // Those of foundSensors with status 1 (the autoscan chains give none).
    SensorDefVector statusOneSensors;
    // Those of foundSensors with status 2: in no configured window.
    SensorDefVector unconfiguredSensors;
    // What the chain recommended with the taken result (dynamic families).
    SearchParamsVector recommendedParams;

public slots:
    void scan();
    void abort();
    void onDataProcessed(SensorDefVector _sensors);
    void onReaderStopedOnAbort();
    void onReaderStopedOnFinish();
    void onNetworkError(int _error, const QString &_message);

signals:
    void started();
    void finished();
    void aborted();
    void logMessage(QString message);
    void errorMessage(QString message);

private:
    // A failure the reader reports only by text: relayed, then the scan ends.
    void onReaderFailure(const QString &message);
    // Hands the scan's first spectra on to the inverter and the chain.
    void onSpectra(const ChannelsVector &spectra);
    // Points the reader's stopped() at one of the two stop slots.
    void routeReaderStop(void (InterrogatorScanner::*slot)());
    // Destroys whatever createDevice built so far.
    void discardDevice();

    bool running = false; // scan started, the reader's stop not yet reported
    bool resultTaken = false; // the current scan's first result is kept
    bool spectraForwarded = false; // the current scan's spectra went to the chain
    DataReader *reader = nullptr; // owned
    AutoscanDataEngineering *engineering = nullptr; // owned
    DeviceStarter *starter = nullptr; // owned; dynamic families only
    SpectrumInverter *inverter = nullptr; // owned; static families only
};
