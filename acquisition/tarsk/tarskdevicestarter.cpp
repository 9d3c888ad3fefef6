/*
 * Brings the device up through a chain of asynchronous commands: stop the acquisition, set the
 * gains, then read them back. Each step starts only from the success signal of the one before, so
 * the order holds without blocking; any failure emits deviceAborted and ends the chain, and
 * deviceStarted follows only the gain read's success.
 */
#include "acquisition/tarsk/tarskdevicestarter.h"

#include "device/commandfactory.h"
#include "device/qcmasciiethernetcommand.h"
#include "device/tarskcommands.h"

Q_LOGGING_CATEGORY(logTarskDeviceStarter, "TarskDeviceStarter", QtDebugMsg)

TarskDeviceStarter::TarskDeviceStarter(QHostAddress host, quint16 commandPort, quint16 auxPort,
                                       QVector<int> activeChannels,
                                       QVector<SearchParams> searchParams, QObject *parent)
    : DeviceStarter(parent)
    , host(std::move(host))
    , commandPort(commandPort)
    , auxPort(auxPort)
    , activeChannels(std::move(activeChannels))
    , searchParams(std::move(searchParams))
{ }

void TarskDeviceStarter::send(const QByteArray &command, void (TarskDeviceStarter::*next)())
{
    // Both binary 5 Hz types frame their commands alike; type 5 serves both.
    QcmAsciiCommand *step = CommandFactory::createInterroCommand(
            command, host, commandPort, auxPort, DeviceEmu5Hz, QByteArray());
    // The step's success runs `next`; Qt's connect accepts a slot that takes fewer arguments than
    // succeed carries.
    connect(step, &QcmAsciiCommand::succeed, this, next);
    connect(step, &QcmAsciiCommand::failed, this, &DeviceStarter::deviceAborted);
    step->executeAsync();
}

void TarskDeviceStarter::start()
{
    qCInfo(logTarskDeviceStarter) << "Stopping acquisition before the gain set";
    send(TarskCommands::stopAcquisition(), &TarskDeviceStarter::onStopSucceed);
}

void TarskDeviceStarter::onStopSucceed()
{
    send(TarskCommands::gainSet(), &TarskDeviceStarter::onGainsSet);
}

void TarskDeviceStarter::onGainsSet()
{
    QcmAsciiEthernetCommand *read = TarskCommands::createGainRead(host, commandPort, auxPort);
    // deleteLater only defers the deletion, so the success connection below still hands the reply
    // to onGainsGet.
    connect(read, &QcmAsciiCommand::succeed, read, &QObject::deleteLater);
    connect(read, &QcmAsciiCommand::failed, read, &QObject::deleteLater);
    connect(read, &QcmAsciiCommand::succeed, this, &TarskDeviceStarter::onGainsGet);
    connect(read, &QcmAsciiCommand::failed, this, &DeviceStarter::deviceAborted);
    read->executeAsync();
}

void TarskDeviceStarter::onGainsGet(const QByteArray &data, const QByteArray &attach)
{
    Q_UNUSED(attach)
    qCInfo(logTarskDeviceStarter) << "Gains read," << data.size() << "bytes; device started";
    emit deviceStarted();
}
