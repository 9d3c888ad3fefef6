/*
 * Drives a switch over TCP through the shared interrogator command class. The address text is kept
 * as configured and parsed again at each request. Each request builds one asynchronous command and
 * turns its success or failure into channelSwitched for the requested channel.
 */
#include "acquisition/switches/tcpopticalswitch.h"

#include "device/commandfactory.h"
#include "device/qcmasciicommand.h"

#include <QDebug>
#include <QStringList>

TcpOpticalSwitch::TcpOpticalSwitch(int channelsCount, const QString &address, QObject *parent,
                                   quint16 fallbackPort)
    : OpticalSwitch(parent)
    , channelCount(channelsCount)
    , address(address)
    , fallbackPort(fallbackPort)
{ }

void TcpOpticalSwitch::parseAddress(const QString &address, quint16 fallbackPort,
                                    QHostAddress *host, quint16 *port)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() != 2)
        qDebug() << "Неверный формат адреса! Нужно 'IP:PORT'";
    // A host name such as "switch.local" gives a null address here and falls back, since nothing
    // is resolved.
    const QHostAddress parsedHost(parts.first());
    bool portOk = false;
    // toUShort fails on text such as "70000" or "", and that also sends to the fallback.
    const quint16 parsedPort = parts.size() > 1 ? parts.at(1).toUShort(&portOk) : 0;
    if (parsedHost.isNull() || !portOk) {
        qDebug() << "ip или порт указаны некорректно!";
        *host = QHostAddress(QHostAddress::LocalHost);
        *port = fallbackPort;
        return;
    }
    *host = parsedHost;
    *port = parsedPort;
}

void TcpOpticalSwitch::switchToChannel(int _channel)
{
    // The number is sent padded to two digits: 3 becomes ":CHAN:03", and 12 stays ":CHAN:12".
    const int n = _channel;
    QHostAddress host;
    quint16 port = 0;
    parseAddress(address, fallbackPort, &host, &port);
    // The same port serves as both command and answer port. The channel number rides along as the
    // command's attachment.
    QcmAsciiCommand *command = CommandFactory::createInterroCommand(
            ":CHAN:" + QByteArray::number(n).rightJustified(2, '0'), host, port, port, DeviceStatic,
            QByteArray::number(n));
    // A command that could not be built still ends the request, with a failure.
    if (!command) {
        emit channelSwitched(n, false);
        return;
    }
    // A child, so that a driver deleted mid-request takes its command along.
    command->setParent(this);
    connect(command, &QcmAsciiCommand::succeed, this, [this, n](const QByteArray &answer) {
        // Any answer not beginning with "CHAN = " counts as a refusal, even though the command
        // itself succeeded.
        emit channelSwitched(n, answer.startsWith("CHAN = "));
    });
    connect(command, &QcmAsciiCommand::failed, this,
            [this, n](const QByteArray &) { emit channelSwitched(n, false); });
    command->executeAsync();
}
