/*
 * Builds and tears down the two autoscan processing chains on top of DataEngineering. Each factory
 * creates the chain in the caller's thread and attaches its own stage objects. It wires those
 * stages by signals, and only then moves them into the worker thread and starts it, so every
 * connection exists before any stage can run. Signals from the chain reach the stages as queued
 * calls, and the validator's result comes back to the chain's thread as dataProcessed.
 */
#include "autoscan/autoscandataengineering.h"

#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscansensorfinder.h"
#include "autoscan/autoscansensorsvalidator.h"
#include "config/configprovider.h"

AutoscanDataEngineering::AutoscanDataEngineering(const ConfigProvider *provider, int mode,
                                                 QObject *parent)
    : DataEngineering(provider, mode, parent)
{ }

AutoscanDataEngineering::~AutoscanDataEngineering()
{
    // The base joins the worker only after this destructor, so do it here,
    // before the stages go; a cancelled search stops at its next trial.
    if (m_finder)
        m_finder->cancel();
    workerThread.quit();
    workerThread.wait();
    // The stages are deleted by hand, and only after wait() has returned, when no slot of theirs
    // can still be running in the worker.
    delete m_validator;
    delete m_dynamicFinder;
    delete m_finder;
}

AutoscanDataEngineering *AutoscanDataEngineering::createAutoscanFullDataEngineering(
        AutoscanInputSettings settings, const ConfigProvider *provider, QObject *parent)
{
    auto *chain = new AutoscanDataEngineering(provider, FullChain, parent);
    chain->m_finder = new AutoscanSensorFinder(settings.threshold);
    chain->m_validator = new AutoscanSensorsValidator(provider->getConfigSensors());

    connect(chain, &DataEngineering::tracesReceived, chain->m_finder,
            &AutoscanSensorFinder::findSensors);
    connect(chain->m_finder, &AutoscanSensorFinder::sensorsFound, chain->m_validator,
            &AutoscanSensorsValidator::validate);
    connect(chain->m_validator, &AutoscanSensorsValidator::sensorsValidated, chain,
            &DataEngineering::dataProcessed);
    // startStages comes after every connect, so the worker starts only when the chain is complete.
    chain->startStages();
    return chain;
}

AutoscanDataEngineering *AutoscanDataEngineering::createAutoscanSensorDataEngineering(
        const ConfigProvider *provider, QObject *parent)
{
    auto *chain = new AutoscanDataEngineering(provider, SensorChain, parent);
    chain->m_dynamicFinder = new AutoscanDynamicSensorFinder();
    chain->m_validator = new AutoscanSensorsValidator(provider->getConfigSensors());

    // setMultipleValues re-emits the matrix as this signal, which crosses into the worker thread
    // as a queued call carrying its own copy of the matrix.
    connect(chain, &AutoscanDataEngineering::multipleValuesReceived, chain->m_dynamicFinder,
            &AutoscanDynamicSensorFinder::findSensors);
    // Through the GUI thread, so that the parameters are stored before the
    // sensors they belong to are validated.
    connect(chain->m_dynamicFinder, &AutoscanDynamicSensorFinder::sensorsFound, chain,
            &AutoscanDataEngineering::onSensorsFound);
    // This is the class's own one-argument sensorsFound, emitted by onSensorsFound after storing
    // the parameters; the finder's two-argument signal never reaches the validator directly.
    connect(chain, &AutoscanDataEngineering::sensorsFound, chain->m_validator,
            &AutoscanSensorsValidator::validate);
    connect(chain->m_validator, &AutoscanSensorsValidator::sensorsValidated, chain,
            &DataEngineering::dataProcessed);
    chain->startStages();
    return chain;
}

void AutoscanDataEngineering::startStages()
{
    // Only one of the two finders exists in a chain, hence the null checks; the validator exists
    // in both.
    if (m_finder)
        m_finder->moveToThread(&workerThread);
    if (m_dynamicFinder)
        m_dynamicFinder->moveToThread(&workerThread);
    m_validator->moveToThread(&workerThread);
    workerThread.start(QThread::InheritPriority);
}

void AutoscanDataEngineering::setMultipleValues(DynRecognizedMatrix _matrix)
{
    emit multipleValuesReceived(std::move(_matrix));
}

void AutoscanDataEngineering::onSensorsFound(SensorDefVector _sdv, SearchParamsVector _spv)
{
    // Stored before the emit, so recommendedParams() already holds them when the validator's
    // dataProcessed returns to this thread.
    m_recommendedParams = std::move(_spv);
    emit sensorsFound(std::move(_sdv));
}
