#pragma once

#include "acquisition/switches/opticalswitch.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>

#include <functional>

class QcmAsciiCommand;

// The common part of the switches on a serial line: one command per line with
// the family's line end, 2000 ms of silence and 3 tries per command, and the
// port taken from the listed port or, when the system lists none by that name
// (ptys, adapters plugged in late), from the configured port text.
class ComOpticalSwitch : public OpticalSwitch
{
    Q_OBJECT

public:
    static constexpr qint64 commandTimeoutMs = 2000;
    static constexpr int commandTryCount = 3;

    int channelsCount() const override { return channelCount; }
    // The port the commands open.
    QString portName() const { return port; }

protected:
    ComOpticalSwitch(int channelsCount, const QSerialPortInfo &portInfo, const QString &portText,
                     QSerialPort::BaudRate baudRate, const QByteArray &lineEnd, QObject *parent);

    // A new running command for channel `channel` (its attachment), deleted
    // after its outcome; `onSucceed` and `onFailed` run with this driver as
    // context, so never after it is gone.
    void send(const QByteArray &command, bool waitReply, int channel,
              std::function<void(const QByteArray &answer)> onSucceed,
              std::function<void()> onFailed);
    // One command whose answer confirms the channel when it begins with
    // `confirmation`; reports with the messages of `category`.
    void switchConfirmedByPrefix(int channel, const QByteArray &command,
                                 const QByteArray &confirmation, const QLoggingCategory &category);

    int channelCount;
    QSerialPortInfo portInfo;
    QSerialPort::BaudRate baudRate;

private:
    QString port;
    QByteArray lineEnd;
};
