/*
 * Builds one of three processing chains, wires its stages with signal connections and runs them in
 * the chain's own worker thread. Each factory creates the stages without a parent, connects them,
 * and only then calls startWorker, which moves them into the worker and starts it. The full chain
 * carries spectra from setTraces through finder, calculator and averager. The sensor and Tarsk
 * chains carry peak lists from setSensors through validator, calculator and averager. Results and
 * messages come back to this object by connections that cross threads.
 */
#include "acquisition/dataengineering.h"

#include "config/configprovider.h"
#include "finders/aggregatedsensorfinder.h"
#include "formula/measurementwrapper.h"
#include "formula/physicalvaluescalculator.h"
#include "formula/sensorsvalidator.h"

namespace {

// The one error code of the chain: a stage's error text.
constexpr int stageErrorCode = 102;

// Built without a parent so that moveToThread can move it and the destructor can delete it.
PhysicalValuesCalculator *newCalculator(const ConfigProvider *provider)
{
    return new PhysicalValuesCalculator(
            provider->getSensorsDependencies(), provider->getSensorsFormulas(),
            provider->getFormulaStrings(), provider->getSensorsCoefficients(),
            provider->getFormulNames(), nullptr);
}

} // namespace

// Every stage stays null here; a factory or buildSensorChain creates them, and the destructor
// deletes only those that were created.
DataEngineering::DataEngineering(const ConfigProvider *provider, int mode, QObject *parent)
    : QObject(parent)
    , configProvider(provider)
    , mode(mode)
{ }

DataEngineering::~DataEngineering()
{
    // The worker is joined before any stage is deleted, so no slot of a stage can still be running
    // in the worker while the stage is freed.
    workerThread.quit();
    workerThread.wait();
    delete averager;
    delete calculator;
    delete validator;
    delete finder;
}

// Fills only finder among the optional stages; validator stays null, so startWorker skips it.
DataEngineering *DataEngineering::createFullDataEngineering(const ConfigProvider *provider,
                                                            QObject *parent)
{
    auto *chain = new DataEngineering(provider, FullChain, parent);
    chain->finder = new AggregatedSensorFinder(provider->searchParams, provider->getConfigSensors(),
                                               nullptr);
    chain->calculator = newCalculator(provider);
    chain->averager = new MeasurementWrapper(provider->getConfigSensors(), nullptr);

    RuntimeSensorFinder *finder = chain->finder;
    PhysicalValuesCalculator *calculator = chain->calculator;
    // Connected before the stages move to the worker; the connection type is chosen when the
    // signal is emitted, so this hop is queued into the worker.
    connect(chain, &DataEngineering::tracesReceived, finder, &RuntimeSensorFinder::findSensors);
    connect(finder, &RuntimeSensorFinder::sensorsFound, calculator,
            &PhysicalValuesCalculator::calculate);
    // Averaged first, then used to refit the windows: both direct in the worker.
    connect(calculator, &PhysicalValuesCalculator::valuesCalculated, chain->averager,
            &MeasurementWrapper::addSensors);
    connect(calculator, &PhysicalValuesCalculator::valuesCalculated, finder,
            &RuntimeSensorFinder::updateSensorsBounds);
    connect(chain->averager, &MeasurementWrapper::valuesAveraged, chain,
            &DataEngineering::dataProcessed);
    connect(calculator, &PhysicalValuesCalculator::errorMessage, chain, &DataEngineering::setError);
    connect(calculator, &PhysicalValuesCalculator::logMessage, chain, &DataEngineering::logMessage);
    // The finder's error texts leave as errorMessage with no code, while the calculator's pass
    // through setError and leave as error(102, text).
    connect(finder, &RuntimeSensorFinder::errorMessage, chain, &DataEngineering::errorMessage);
    connect(finder, &RuntimeSensorFinder::logMessage, chain, &DataEngineering::logMessage);
    chain->startWorker();
    return chain;
}

DataEngineering *DataEngineering::createSensorDataEngineering(const ConfigProvider *provider,
                                                              QObject *parent)
{
    auto *chain = new DataEngineering(provider, SensorChain, parent);
    chain->buildSensorChain();
    return chain;
}

// The stages and wiring are the same as the sensor chain; only the mode that chainMode reports
// differs, 3 instead of 1.
DataEngineering *DataEngineering::createTarskDataEngineering(const ConfigProvider *provider,
                                                             QObject *parent)
{
    auto *chain = new DataEngineering(provider, TarskChain, parent);
    chain->buildSensorChain();
    return chain;
}

// Called once per chain; a second call would build and connect a second set of stages over the
// first.
void DataEngineering::buildSensorChain()
{
    validator = new SensorsValidator(configProvider->getConfigSensors(), nullptr);
    calculator = newCalculator(configProvider);
    averager = new MeasurementWrapper(configProvider->getConfigSensors(), nullptr);

    connect(this, &DataEngineering::valuesReceived, validator, &SensorsValidator::validate);
    connect(validator, &SensorsValidator::sensorsValidated, calculator,
            &PhysicalValuesCalculator::calculate);
    connect(calculator, &PhysicalValuesCalculator::valuesCalculated, averager,
            &MeasurementWrapper::addSensors);
    connect(calculator, &PhysicalValuesCalculator::valuesCalculated, validator,
            &SensorsValidator::updateSensorsBounds);
    connect(averager, &MeasurementWrapper::valuesAveraged, this, &DataEngineering::dataProcessed);
    connect(calculator, &PhysicalValuesCalculator::errorMessage, this, &DataEngineering::setError);
    connect(calculator, &PhysicalValuesCalculator::logMessage, this, &DataEngineering::logMessage);
    connect(validator, &SensorsValidator::errorMessage, this, &DataEngineering::setError);
    connect(validator, &SensorsValidator::logMessage, this, &DataEngineering::logMessage);
    startWorker();
}

// Requires calculator and averager to be built already, because both are dereferenced without a
// check; finder and validator are optional, and a mode has one or the other.
void DataEngineering::startWorker()
{
    if (finder)
        finder->moveToThread(&workerThread);
    if (validator)
        validator->moveToThread(&workerThread);
    calculator->moveToThread(&workerThread);
    averager->moveToThread(&workerThread);
    // The stages are moved before the thread starts, so the first events they get already run in
    // the worker.
    workerThread.start(QThread::InheritPriority);
}

void DataEngineering::setError(QString text)
{
    emit error(stageErrorCode, text);
}

// Only the sensor chains connect valuesReceived; in a full chain nothing receives this emission.
void DataEngineering::setSensors(SensorDefVector _sensors)
{
    emit valuesReceived(std::move(_sensors));
}

void DataEngineering::setTraces(ChannelsVector _traces)
{
    // Only the full chain connects tracesReceived to a stage.
    emit tracesReceived(std::move(_traces));
}
