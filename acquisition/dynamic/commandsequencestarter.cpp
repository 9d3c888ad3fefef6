/*
 * Turns a list of steps into one chain of acknowledged commands and reports how it ends. run()
 * splits the steps into the parallel lists the factory takes and asks it for the whole chain. It
 * then listens only to the last command, whose succeed, denied or failed ends the start-up with
 * deviceStarted() or deviceAborted(), each after its log or error message. The chain is set going
 * from its first command, and the step predicates decide which answers count as accepted.
 */
#include "acquisition/dynamic/commandsequencestarter.h"

#include "device/commandfactory.h"

CommandSequenceStarter::CommandSequenceStarter(QHostAddress host, quint16 port,
                                               QVector<SearchParams> searchParams,
                                               DeviceType deviceType, QObject *parent)
    : DeviceStarter(parent)
    , host(std::move(host))
    , port(port)
    , searchParams(std::move(searchParams))
    , deviceType(deviceType)
{ }

bool CommandSequenceStarter::firstStopAccepted(const QByteArray &answer)
{
    // Any answer beginning with ":NACK" is accepted as well, so a first stop sent to a device that
    // is not acquiring does not fail the sequence.
    return answer == ":ACK" || answer.startsWith(":NACK");
}

bool CommandSequenceStarter::plainAccepted(const QByteArray &answer)
{
    return answer == ":ACK";
}

bool CommandSequenceStarter::statusAccepted(const QByteArray &answer)
{
    return answer == ":ACK:1";
}

QVector<CommandSequenceStarter::Step> CommandSequenceStarter::thresholdsAndGains(
        const QVector<SearchParams> &params, int delayMs)
{
    QVector<Step> steps;
    // Two steps per entry: every threshold first, then every gain, each sent once. For example,
    // two entries with thresholds 500 and 600 give "...THRE:CHAN:0:500", "...THRE:CHAN:1:600",
    // then GAIN 0 and GAIN 1.
    steps.reserve(2 * params.size());
    for (int i = 0; i < params.size(); ++i)
        steps.append({":ACQU:CONF:THRE:CHAN:" + QByteArray::number(i) + ':'
                              + QByteArray::number(params.at(i).threshold),
                      plainAccepted, 1, delayMs});
    for (int i = 0; i < params.size(); ++i)
        steps.append({":ACQU:CONF:GAIN:CHAN:" + QByteArray::number(i) + ':'
                              + QByteArray::number(params.at(i).gain),
                      plainAccepted, 1, delayMs});
    return steps;
}

void CommandSequenceStarter::run(const QVector<Step> &steps, const QLoggingCategory &category)
{
    QList<QByteArray> commands;
    QList<QcmAsciiAckCommand::Predicate> predicates;
    QList<int> attempts;
    QList<int> delays;
    for (const Step &step : steps) {
        commands.append(step.command);
        predicates.append(step.accepts);
        attempts.append(step.attempts);
        delays.append(step.delayMs);
    }
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            commands, host, port, 0, deviceType, predicates, attempts, delays, commands);
    // An empty chain or any null member aborts the start-up. Every command already created is
    // deleted first, so none of them is left running.
    if (sequence.isEmpty() || sequence.contains(nullptr)) {
        qDeleteAll(sequence);
        qCCritical(category) << "Can not create commands sequence";
        emit errorMessage(tr("Can not configure device, internal error"));
        emit deviceAborted();
        return;
    }

    QcmAsciiAckCommand *last = sequence.last();
    // `category` is captured by reference, so the caller must pass one that outlives the last
    // command's signals.
    connect(last, &QcmAsciiAckCommand::succeed, this, [this, &category] {
        qCInfo(category) << "Device has been configured successfully";
        emit logMessage(tr("Device has been configured successfully"));
        emit deviceStarted();
    });
    connect(last, &QcmAsciiAckCommand::denied, this, [this, &category] {
        qCCritical(category) << "Device has denied configurating";
        emit errorMessage(tr("Device has denied configurating"));
        emit deviceAborted();
    });
    connect(last, &QcmAsciiAckCommand::failed, this, [this, &category] {
        qCCritical(category) << "Can not configure device";
        emit errorMessage(tr("Can not configure device"));
        emit deviceAborted();
    });
    // Returns at once; the outcome arrives later through the last command's signals.
    sequence.first()->executeAsync();
}
