#pragma once

#include "acquisition/devicestarter.h"
#include "config/devicetype.h"
#include "device/qcmasciiackcommand.h"
#include "finders/searchparams.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

// The common part of the start-up sequences of the peak-reporting
// interrogators: one chain of acknowledged commands on the command port,
// reported by exactly one deviceStarted() or deviceAborted(), each after its
// message. GUI thread; start() returns at once.
class CommandSequenceStarter : public DeviceStarter
{
    Q_OBJECT

public:
    struct Step
    {
        QByteArray command;
        QcmAsciiAckCommand::Predicate accepts;
        int attempts; // sends in all
        int delayMs; // before a rejected command is sent again
    };

    // Sends of each ":ACQU:STOP" step, the same for every family.
    static constexpr int stopAttempts = 20;

    // Answers, compared whole without the framing.
    // The first stop: the device may not be acquiring yet and say ":NACK...".
    static bool firstStopAccepted(const QByteArray &answer);
    static bool plainAccepted(const QByteArray &answer);
    static bool statusAccepted(const QByteArray &answer);

    // The threshold and gain commands of every entry, in list order (i is
    // the place in the list).
    static QVector<Step> thresholdsAndGains(const QVector<SearchParams> &params, int delayMs);

protected:
    // `searchParams`: one entry per interrogator channel.
    CommandSequenceStarter(QHostAddress host, quint16 port, QVector<SearchParams> searchParams,
                           DeviceType deviceType, QObject *parent);

    void run(const QVector<Step> &steps, const QLoggingCategory &category);

    QHostAddress host;
    quint16 port;
    QVector<SearchParams> searchParams;
    DeviceType deviceType;
};
