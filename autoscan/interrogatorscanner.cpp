#include "autoscan/interrogatorscanner.h"

#include "acquisition/datareader.h"
#include "acquisition/devicebuilder.h"
#include "acquisition/devicestarter.h"
#include "acquisition/spectruminverter.h"
#include "autoscan/autoscandataengineering.h"
#include "autoscan/autoscandynamicabstractreader.h"

#include <QPointer>

#include <utility>

InterrogatorScanner::InterrogatorScanner(QObject *parent)
    : QObject(parent)
{ }

InterrogatorScanner::~InterrogatorScanner()
{
    discardDevice();
}

void InterrogatorScanner::discardDevice()
{
    delete std::exchange(reader, nullptr);
    delete std::exchange(engineering, nullptr);
    delete std::exchange(starter, nullptr);
    delete std::exchange(inverter, nullptr);
}

void InterrogatorScanner::createDevice(DeviceBuilder *builder)
{
    reader = builder->buildReader();
    if (!reader)
        return;
    DataEngineering *built = builder->buildEngineering();
    engineering = qobject_cast<AutoscanDataEngineering *>(built);
    if (!engineering) {
        // An ordinary acquisition chain has a running worker: not kept.
        delete built;
        discardDevice();
        return;
    }

    connect(engineering, &DataEngineering::error, this, &InterrogatorScanner::onNetworkError);
    connect(reader, &DataReader::error, this, &InterrogatorScanner::onNetworkError);
    connect(engineering, &DataEngineering::errorMessage, this, &InterrogatorScanner::errorMessage);
    connect(engineering, &DataEngineering::logMessage, this, &InterrogatorScanner::logMessage);
    connect(reader, &DataReader::logMessage, this, &InterrogatorScanner::logMessage);
    // Queued: the static reader reports its stop right after the text, and
    // the driver may destroy the scanner, reader included, on aborted().
    connect(reader, &DataReader::errorMessage, this, &InterrogatorScanner::onReaderFailure,
            Qt::QueuedConnection);

    switch (engineering->chainMode()) {
    case DataEngineering::SensorChain: {
        auto *sweeper = qobject_cast<AutoscanDynamicAbstractReader *>(reader);
        starter = sweeper ? builder->buildStarter() : nullptr;
        if (!starter) {
            emit logMessage(tr("Cannot build dynamic device starter."));
            discardDevice();
            return;
        }
        connect(sweeper, &AutoscanDynamicAbstractReader::getSensorsMatrix, engineering,
                &AutoscanDataEngineering::setMultipleValues);
        connect(engineering, &DataEngineering::dataProcessed, this,
                &InterrogatorScanner::onDataProcessed);
        connect(starter, &DeviceStarter::deviceStarted, reader, &DataReader::restart);
        connect(starter, &DeviceStarter::deviceAborted, this, &InterrogatorScanner::aborted);
        connect(starter, &DeviceStarter::error, this, &InterrogatorScanner::onNetworkError);
        connect(starter, &DeviceStarter::logMessage, this, &InterrogatorScanner::logMessage);
        connect(starter, &DeviceStarter::errorMessage, this, &InterrogatorScanner::errorMessage);
        break;
    }
    case DataEngineering::FullChain:
        inverter = builder->buildInverter();
        if (!inverter) {
            discardDevice();
            return;
        }
        connect(reader, &DataReader::getRawSensors, this, &InterrogatorScanner::onSpectra);
        connect(inverter, &SpectrumInverter::getInvertedRawSensors, engineering,
                &DataEngineering::setTraces);
        connect(engineering, &DataEngineering::dataProcessed, this,
                &InterrogatorScanner::onDataProcessed);
        break;
    default:
        discardDevice();
        emit logMessage(tr("Unknown device type, cannot create device."));
        break;
    }
}

void InterrogatorScanner::scan()
{
    if (running)
        return;
    if (!starter && !reader) {
        emit logMessage(tr("Cannot start scan, because there is neither Starter nor Reader"));
        // Nothing will ever end this scanner otherwise.
        emit aborted();
        return;
    }
    resultTaken = false;
    spectraForwarded = false;
    running = true;
    // Before the start: a starter that fails at once ends the scan from
    // inside start(), and the driver may destroy this scanner there.
    emit started();
    if (starter)
        starter->start();
    else
        reader->restart();
}

void InterrogatorScanner::abort()
{
    if (!running)
        return;
    routeReaderStop(&InterrogatorScanner::onReaderStopedOnAbort);
    reader->stop();
}

void InterrogatorScanner::onDataProcessed(SensorDefVector _sensors)
{
    if (resultTaken)
        return;
    foundSensors.clear();
    statusOneSensors.clear();
    unconfiguredSensors.clear();
    for (const SensorDef &sensor : qAsConst(_sensors)) {
        if (sensor.wavelength == 0.0)
            continue;
        if (sensor.status == 2)
            unconfiguredSensors.append(sensor);
        else if (sensor.status == 1)
            statusOneSensors.append(sensor);
        foundSensors.append(sensor);
    }
    recommendedParams = engineering->recommendedParams();
    resultTaken = true;
    routeReaderStop(&InterrogatorScanner::onReaderStopedOnFinish);
    reader->stop();
}

void InterrogatorScanner::onSpectra(const ChannelsVector &spectra)
{
    // The chain answers spectra in the order it gets them and only the first
    // answer is used, so later frames would only be searched in vain: each
    // would wait in the worker's queue (some 5 MB for 16 channels) while the
    // first search runs, and be searched, or freed here at teardown, after
    // the result is in.
    if (std::exchange(spectraForwarded, true))
        return;
    inverter->setRawSensors(spectra);
}

void InterrogatorScanner::routeReaderStop(void (InterrogatorScanner::*slot)())
{
    disconnect(reader, &DataReader::stopped, this, &InterrogatorScanner::onReaderStopedOnAbort);
    disconnect(reader, &DataReader::stopped, this, &InterrogatorScanner::onReaderStopedOnFinish);
    connect(reader, &DataReader::stopped, this, slot);
}

void InterrogatorScanner::onReaderStopedOnFinish()
{
    running = false;
    resultTaken = false;
    emit finished();
}

void InterrogatorScanner::onReaderStopedOnAbort()
{
    running = false;
    resultTaken = false;
    emit aborted();
}

void InterrogatorScanner::onNetworkError(int, const QString &_message)
{
    emit logMessage(tr("Network error: ") + _message);
    emit aborted();
}

void InterrogatorScanner::onReaderFailure(const QString &message)
{
    // The driver may show a box with a loop of its own, in which the
    // operator can abort and the scanner go.
    const QPointer<InterrogatorScanner> alive(this);
    emit errorMessage(message);
    if (alive)
        emit aborted();
}
