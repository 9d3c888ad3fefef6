#pragma once

#include "acquisition/devicestarter.h"
#include "finders/searchparams.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(logTarskDeviceStarter)

// Brings a binary 5 Hz interrogator into a known state: stop, gain set, gain
// read; deviceStarted() once the gain read is answered, deviceAborted() at
// the first command that fails. Commands go from the auxiliary port to the
// main port. GUI thread; start() returns at once.
class TarskDeviceStarter : public DeviceStarter
{
    Q_OBJECT

public:
    // `activeChannels` and `searchParams` are kept; the sequence sends neither.
    TarskDeviceStarter(QHostAddress host, quint16 commandPort, quint16 auxPort,
                       QVector<int> activeChannels, QVector<SearchParams> searchParams,
                       QObject *parent = nullptr);

public slots:
    void start() override;
    void onStopSucceed();
    void onGainsSet();
    void onGainsGet(const QByteArray &data, const QByteArray &attach);

private:
    // Runs one unanswered command; `next` follows its success.
    void send(const QByteArray &command, void (TarskDeviceStarter::*next)());

    QHostAddress host;
    quint16 commandPort;
    quint16 auxPort;
    QVector<int> activeChannels;
    QVector<SearchParams> searchParams;
};
