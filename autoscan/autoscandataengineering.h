#pragma once

#include "acquisition/dataengineering.h"
#include "autoscan/autoscaninputsettings.h"
#include "autoscan/dynrecognizedsensors.h"
#include "finders/searchparams.h"

class AutoscanDynamicSensorFinder;
class AutoscanSensorFinder;
class AutoscanSensorsValidator;

// The processing chain of one autoscan. Mode 0 (full chain, static types):
// spectra -> AutoscanSensorFinder -> AutoscanSensorsValidator. Mode 1
// (sensor chain, dynamic types): the reader's matrix ->
// AutoscanDynamicSensorFinder -> this object, which keeps the recommended
// search parameters -> AutoscanSensorsValidator. The stages live in the
// worker thread; this object, and everything it emits, in the thread that
// made it (the GUI thread). It computes no physical values and averages
// nothing, so the base's stages stay null.
class AutoscanDataEngineering : public DataEngineering
{
    Q_OBJECT

public:
    // Both return a chain owned by the caller, its worker thread running.
    static AutoscanDataEngineering *createAutoscanFullDataEngineering(
            AutoscanInputSettings settings, const ConfigProvider *provider,
            QObject *parent = nullptr);
    static AutoscanDataEngineering *createAutoscanSensorDataEngineering(
            const ConfigProvider *provider, QObject *parent = nullptr);

    // Cancels a running search, joins the worker, then deletes the stages.
    ~AutoscanDataEngineering() override;

    // The parameters of the latest dynamic result; in place when its
    // dataProcessed arrives. Read in the GUI thread only.
    SearchParamsVector recommendedParams() const { return m_recommendedParams; }

public slots:
    void setMultipleValues(DynRecognizedMatrix _matrix);
    void onSensorsFound(SensorDefVector _sdv, SearchParamsVector _spv);

signals:
    // Internal hops into the worker thread.
    void multipleValuesReceived(DynRecognizedMatrix _matrix);
    void sensorsFound(SensorDefVector _sensors);

private:
    AutoscanDataEngineering(const ConfigProvider *provider, int mode, QObject *parent);
    // Moves the stages to the worker thread and starts it.
    void startStages();

    AutoscanSensorFinder *m_finder = nullptr; // owned; full chain only
    AutoscanDynamicSensorFinder *m_dynamicFinder = nullptr; // owned; sensor chain only
    AutoscanSensorsValidator *m_validator = nullptr; // owned
    SearchParamsVector m_recommendedParams;
};
