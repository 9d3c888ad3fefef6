/*
 * Builds and runs the gain sweep of a dynamic interrogator and gathers its replies. startSweep
 * lays out parallel lists of command, acceptance test, tries, retry delay and attachment.
 * CommandFactory turns these lists into one chained sequence, and every step's success is routed
 * to onDataRecieved ahead of the next step. onDataRecieved tells peak replies from the others by
 * their attachment, parses the peaks with the family's parser and merges them into the matrix,
 * keyed by threshold and gain. The stop's attachment triggers the emission of the whole matrix.
 */
#include "autoscan/autoscandynamicabstractreader.h"

#include "autoscan/autoscancommandsequence.h"
#include "device/commandfactory.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

namespace {

// The final stop may be sent up to 20 times, while start, gain and peak commands get a single try.
constexpr int readerStopTries = 20;

// Start, threshold, gain and stop must be answered by exactly ":ACK".
QcmAsciiAckCommand::Predicate equalsAck()
{
    return [](const QByteArray &answer) { return answer == ":ACK"; };
}

// Peak queries answer ":ACK" followed by their payload, so only the prefix is tested.
QcmAsciiAckCommand::Predicate beginsWithAck()
{
    return [](const QByteArray &answer) { return answer.startsWith(":ACK"); };
}

// onDataRecieved recognises the end of the sweep by this attachment, which no peak attachment
// ("index,gain") can equal.
const QByteArray stopAttach = QByteArrayLiteral("STOP");

} // namespace

AutoscanDynamicAbstractReader::AutoscanDynamicAbstractReader(const QHostAddress &host, quint16 port,
                                                             const QVector<int> &channelIds,
                                                             int gainStart, int gainStep,
                                                             int gainSteps, const Family &family,
                                                             QObject *parent)
    : DataReader(parent)
    , host(host)
    , port(port)
    , channelIds(channelIds)
    , gainStart(gainStart)
    , gainStep(gainStep)
    , gainSteps(gainSteps)
    , family(family)
{ }

AutoscanDynamicAbstractReader::~AutoscanDynamicAbstractReader() = default;

void AutoscanDynamicAbstractReader::startSweep()
{
    QList<QByteArray> commands;
    QList<QcmAsciiAckCommand::Predicate> predicates;
    QList<int> tries;
    QList<int> delays;
    QList<QByteArray> attaches;
    // Keeps the five lists in step: position i of each list belongs to command i.
    auto add = [&](const QByteArray &command, QcmAsciiAckCommand::Predicate predicate, int n,
                   int delayMs, const QByteArray &attach = {}) {
        commands.append(command);
        predicates.append(std::move(predicate));
        tries.append(n);
        delays.append(delayMs);
        attaches.append(attach);
    };

    // Channel positions, not channel ids, go into the commands; the ids are looked up only when a
    // reply is parsed.
    const int n = channelIds.size();
    add(":ACQU:STAR", equalsAck(), 1, commandDelayMs);
    for (int i = 0; i < n; ++i)
        add(":ACQU:CONF:THRE:CHAN:" + QByteArray::number(i) + ":" + QByteArray::number(threshold),
            equalsAck(), family.thresholdTries, family.thresholdDelayMs);
    // Per gain step: all channels' gains first, then every channel's peaks.
    for (int k = 0; k < gainSteps; ++k) {
        // Example with the builder's values 0, 3 and 11: the gains are 0, 3, ..., 30. With 2
        // channels the sequence holds 1 start, 2 thresholds, 11 × (2 gains + 2 peak queries) = 44
        // commands and 1 stop, which makes 48 in all.
        const QByteArray gain = QByteArray::number(gainStart + k * gainStep);
        for (int i = 0; i < n; ++i)
            add(":ACQU:CONF:GAIN:CHAN:" + QByteArray::number(i) + ":" + gain, equalsAck(), 1,
                commandDelayMs);
        // The attachment "index,gain" lets onDataRecieved place the reply, since the answer itself
        // carries neither the channel index nor the gain.
        for (int i = 0; i < n; ++i)
            add(family.peakQuery + QByteArray::number(i) + "?", beginsWithAck(), 1, commandDelayMs,
                QByteArray::number(i) + "," + gain);
    }
    add(":ACQU:STOP", equalsAck(), readerStopTries, family.stopDelayMs, stopAttach);

    // Device type 2: its CR LF framing serves both families.
    auto sequence = std::make_unique<AutoscanCommandSequence>(
            CommandFactory::createInterroAckCommandSequence(commands, host, port, 0, DeviceDynamic,
                                                            predicates, tries, delays, attaches),
            this);
    // An invalid sequence is dropped at the return, so no outcome signal follows the error
    // message.
    if (!sequence->isValid()) {
        reportFailure(QStringLiteral("Can not create commands sequence"),
                      QT_TR_NOOP("Can not configure device, internal error"));
        return;
    }

    QcmAsciiAckCommand *last = sequence->last();
    // Both lambdas use the reader as their context, so they stop firing once the reader is
    // destroyed.
    connect(last, &QcmAsciiAckCommand::denied, this, [this] {
        reportFailure(QStringLiteral("Device has denied configurating"),
                      QT_TR_NOOP("Device has denied configurating"));
    });
    connect(last, &QcmAsciiAckCommand::failed, this, [this] {
        reportFailure(QStringLiteral("Can not configure device"),
                      QT_TR_NOOP("Can not configure device"));
    });
    // Each answer is taken in before the next command starts: the chain's
    // own link is moved behind the reader's, so that parsing a reply of many
    // peaks does not eat into the next command's time-out.
    const QVector<QPointer<QcmAsciiAckCommand>> &steps = sequence->elements();
    for (int i = 0; i < steps.size(); ++i) {
        // The last step, the stop, has no successor and feeds only onDataRecieved.
        QcmAsciiAckCommand *next = i + 1 < steps.size() ? steps[i + 1].data() : nullptr;
        // Disconnecting the exact signal and slot removes the factory's link. Connecting it again
        // after the reader's link puts it last, since Qt calls the directly connected slots of one
        // signal in connection order.
        if (next)
            disconnect(steps[i], &QcmAsciiAckCommand::succeed, next,
                       &QcmAsciiAckCommand::executeAsync);
        connect(steps[i], &QcmAsciiAckCommand::succeed, this,
                &AutoscanDynamicAbstractReader::onDataRecieved);
        if (next)
            connect(steps[i], &QcmAsciiAckCommand::succeed, next,
                    &QcmAsciiAckCommand::executeAsync);
    }
    // Kept until the reader is destroyed, so the commands and their connections outlive this call;
    // start() runs only once every connection is in place.
    sequences.push_back(std::move(sequence));
    sequences.back()->start();
}

void AutoscanDynamicAbstractReader::onDataRecieved(const QByteArray &_data,
                                                   const QByteArray &_attach)
{
    // The whole matrix goes out once, including the rows that earlier sweeps merged into it.
    if (_attach == stopAttach) {
        emit getSensorsMatrix(matrix);
        return;
    }
    // Answers to the start, threshold and gain commands carry nothing.
    if (_attach.isEmpty())
        return;
    // Any attachment other than an empty one or "STOP" must be "index,gain"; otherwise the failure
    // is reported and the reply is dropped.
    const QList<QByteArray> parts = _attach.split(',');
    if (parts.size() != 2) {
        reportFailure(QStringLiteral("Can not parse data = ") + QString::fromLatin1(_attach),
                      QT_TR_NOOP("Can not get spectrums from the device, internal error"));
        return;
    }
    const int index = parts[0].toInt();
    DynRecognizedSensors record;
    record.threshold = threshold;
    record.gain = parts[1].toInt();
    static const QByteArray ackPrefix = QByteArrayLiteral(":ACK:");
    // One clock reading per reply: a reply may carry hundreds of thousands of
    // peaks, and the local time costs more than parsing a peak.
    if (_data.startsWith(ackPrefix) && index >= 0 && index < channelIds.size())
        record.sensors = family.parsePeaks(_data.mid(ackPrefix.size()), channelIds[index],
                                           QDateTime::currentDateTime());
    // Also reached when the reply held no peaks or the index was out of range. The record then has
    // no sensors, yet a new threshold and gain pair still gets its own row.
    merge(record);
}

SensorDef AutoscanDynamicAbstractReader::peak(int channelId, const QByteArray &wavelengthText,
                                              double power, const QDateTime &measureTime)
{
    // The wavelength goes through reportedNumber here, while the caller passes the power already
    // read.
    SensorDef s;
    s.intChannelId = channelId;
    s.wavelength = reportedNumber(wavelengthText);
    s.power = power;
    s.measureTime = measureTime;
    return s;
}

double AutoscanDynamicAbstractReader::reportedNumber(const QByteArray &text)
{
    // toDouble() takes "nan" and "inf" and turns an overflow into infinity;
    // what is no number at all it already reads as 0.
    const double value = text.toDouble();
    if (!std::isfinite(value) || value == 0.0) // -0 included
        return 0.0;
    return value;
}

void AutoscanDynamicAbstractReader::merge(const DynRecognizedSensors &record)
{
    // Linear search over the rows. Example: with two channels at gain 3, the second reply's
    // sensors are appended to the row that the first reply created, and a second sweep appends to
    // the same rows again.
    for (DynRecognizedSensors &known : matrix) {
        if (known.threshold == record.threshold && known.gain == record.gain) {
            known.sensors += record.sensors;
            return;
        }
    }
    matrix.append(record);
}

void AutoscanDynamicAbstractReader::reportFailure(const QString &logged, const char *shown)
{
    // noquote logs the text without the quotes that qDebug adds around strings.
    qCCritical(family.category()).noquote() << logged;
    // In the context of the concrete reader's class.
    emit errorMessage(QCoreApplication::translate(metaObject()->className(), shown));
}
