/*
 * Assembles one acquisition from a builder's parts and routes their signals. createDevice() is
 * called once, then start() and stop(); deleteStarter() may drop the start-up sequence later. The
 * reader feeds the chain either raw spectra (full chain, through the inverter when there is one)
 * or sensors (sensor and Tarsk chains). The interrogator re-emits raw data, processed values,
 * messages and errors. With a starter, the reader restarts only when the starter reports
 * deviceStarted.
 */
#include "acquisition/interrogator.h"

#include "acquisition/dataengineering.h"
#include "acquisition/datareader.h"
#include "acquisition/devicebuilder.h"
#include "acquisition/devicestarter.h"
#include "acquisition/spectruminverter.h"

Interrogator::Interrogator(QObject *parent)
    : QObject(parent)
{ }

Interrogator::~Interrogator()
{
    delete starter;
    delete reader;
    // Joins the chain's worker thread before its stages go.
    delete engineering;
    delete inverter;
}

void Interrogator::createDevice(DeviceBuilder *builder, bool flag)
{
    Q_UNUSED(flag)
    if (!builder)
        return;
    reader = builder->buildReader();
    // Without a reader nothing else is built, and start() then does nothing.
    if (!reader)
        return;
    engineering = builder->buildEngineering();
    // Without a chain the reader is deleted too, so the object stays empty rather than half built.
    if (!engineering) {
        delete reader;
        reader = nullptr;
        return;
    }

    const int mode = engineering->chainMode();
    // Any other chain mode returns here: the reader and chain are kept but unwired, with no
    // starter or inverter.
    if (mode != DataEngineering::FullChain && mode != DataEngineering::SensorChain
        && mode != DataEngineering::TarskChain)
        return;
    // The sensor chain gets no inverter, so its raw data reach consumers uninverted.
    if (mode != DataEngineering::SensorChain)
        inverter = builder->buildInverter();
    starter = builder->buildStarter();

    if (starter) {
        // The reader is restarted only once the start-up sequence reports the device started.
        connect(starter, &DeviceStarter::deviceStarted, reader, &DataReader::restart);
        connect(starter, &DeviceStarter::deviceAborted, this, &Interrogator::stopped);
        connect(starter, &DeviceStarter::error, this, &Interrogator::setError);
        connect(starter, &DeviceStarter::logMessage, this, &Interrogator::logMessage);
        connect(starter, &DeviceStarter::errorMessage, this, &Interrogator::errorMessage);
    }

    switch (mode) {
    case DataEngineering::FullChain:
        // The inverter runs first, in this thread, before the spectra are
        // shared with the chain's worker: the chain and every consumer see
        // inverted channels inverted.
        if (inverter) {
            connect(reader, &DataReader::getRawSensors, inverter, &SpectrumInverter::setRawSensors);
            connect(inverter, &SpectrumInverter::getInvertedRawSensors, engineering,
                    &DataEngineering::setTraces);
            connect(inverter, &SpectrumInverter::getInvertedRawSensors, this,
                    &Interrogator::rawDataReceived);
        } else {
            connect(reader, &DataReader::getRawSensors, engineering, &DataEngineering::setTraces);
            connect(reader, &DataReader::getRawSensors, this, &Interrogator::rawDataReceived);
        }
        break;
    case DataEngineering::SensorChain:
        connect(reader, &DataReader::getSensors, engineering, &DataEngineering::setSensors);
        connect(reader, &DataReader::getRawSensors, this, &Interrogator::rawDataReceived);
        break;
    case DataEngineering::TarskChain:
        connect(reader, &DataReader::getSensors, engineering, &DataEngineering::setSensors);
        // Without an inverter, the Tarsk chain emits no raw data at all.
        if (inverter) {
            connect(reader, &DataReader::getRawSensors, inverter, &SpectrumInverter::setRawSensors);
            connect(inverter, &SpectrumInverter::getInvertedRawSensors, this,
                    &Interrogator::rawDataReceived);
        }
        break;
    }
    connect(reader, &DataReader::stopped, this, &Interrogator::stopped);
    connect(engineering, &DataEngineering::dataProcessed, this, &Interrogator::valuesReceived);

    connect(engineering, &DataEngineering::error, this, &Interrogator::setError);
    connect(reader, &DataReader::error, this, &Interrogator::setError);
    // Reader errors go to setError() for the log and are also forwarded unchanged through error().
    connect(reader, &DataReader::error, this, &Interrogator::error);
    connect(engineering, &DataEngineering::errorMessage, this, &Interrogator::errorMessage);
    connect(engineering, &DataEngineering::logMessage, this, &Interrogator::logMessage);
    connect(reader, &DataReader::logMessage, this, &Interrogator::logMessage);
    connect(reader, &DataReader::errorMessage, this, &Interrogator::errorMessage);
}

void Interrogator::start()
{
    // started() is emitted as soon as the sequence is launched, before the device has answered.
    // With neither a starter nor a reader, nothing is emitted.
    if (starter)
        starter->start();
    else if (reader)
        reader->restart();
    else
        return;
    emit started(QDateTime::currentDateTime());
}

void Interrogator::stop()
{
    // Only the reader is stopped; a start-up sequence in progress is left alone.
    if (reader)
        reader->stop();
}

void Interrogator::setError(int _err, QString _msg)
{
    if (_err != 100)
        emit logMessage(_msg);
}

void Interrogator::deleteStarter(bool)
{
    // The pointer is nulled so that start() restarts the reader directly and the destructor does
    // not delete the starter again.
    delete starter;
    starter = nullptr;
}
