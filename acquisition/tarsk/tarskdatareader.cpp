/*
 * Runs one binary interrogator. A start command goes out over the command port, then a UDP stream
 * reader runs in a thread of its own and its datagrams come back queued to onNewData. Each
 * datagram is classified by its size and numbers as a spectrum, scale, time-marks or peaks packet.
 * Scale packet 0 opens a measurement and clears the three packet lists, and a sweep is built only
 * once every active channel's spectrum is complete and the scale and single time-marks packet are
 * whole. Peaks become sensors at once, apart from any measurement, and stop() ends the stream
 * before its command goes out.
 */
#include "acquisition/tarsk/tarskdatareader.h"

#include "acquisition/tarsk/debugtarskdatasaver.h"
#include "app/settingsfile.h"
#include "device/commandfactory.h"
#include "device/qcmudpstreamreader.h"
#include "device/tarskcommands.h"

#include <QMap>
#include <QThread>

#include <qcustomplot.h>

#include <algorithm>

#include <algorithm>
#include <numeric>

Q_LOGGING_CATEGORY(logTarskDataReader, "TarskDataReader", QtDebugMsg)

using namespace TarskPacket;

namespace {

// The expected place of record i of a measurement's spectrum packets.
bool spectrumInPlace(const SpectrumPacket &packet, int i, const QVector<int> &activeChannels)
{
    // With P packets per channel, record P + 1 must be packet 1 of the second active channel.
    return packet.channel == activeChannels[i / spectrumPacketsPerChannel]
            && packet.packetNumber == i % spectrumPacketsPerChannel;
}

// Kinds of the throttled reports and trace lines.
const QString scaleInconsistentKind = QStringLiteral("scale inconsistent");
const QString marksInconsistentKind = QStringLiteral("marks inconsistent");
// deliverReport writes this kind only to the log, never to logMessage.
const QString incompleteKind = QStringLiteral("incomplete"); // kept to the log
const QString lateKind = QStringLiteral("late");
const QString emptyScaleKind = QStringLiteral("empty scale");
const QString unbackedKind = QStringLiteral("unbacked");

bool tracing()
{
    // Callers check this before building trace text, so formatting costs nothing when info output
    // is off.
    return logTarskDataReader().isInfoEnabled();
}

template<typename Packet>
bool numberedFromZero(const QList<Packet> &packets)
{
    // Numbers must run 0, 1, 2… in arrival order. A list that is empty passes.
    for (int i = 0; i < packets.size(); ++i) {
        if (packets[i].packetNumber != i)
            return false;
    }
    return true;
}

} // namespace

// The start and stop commands are built once from the active channel list given here, so a change
// to that list needs a new reader.
TarskDataReader::TarskDataReader(QHostAddress host, quint16 commandPort, quint16 dataPort,
                                 DeviceType deviceType, const QVector<int> &channelIds,
                                 const QVector<int> &activeChannels, bool logSpectrum,
                                 QObject *parent)
    : DataReader(parent)
    , host(std::move(host))
    , commandPort(commandPort)
    , dataPort(dataPort)
    , deviceType(deviceType)
    , channelIds(channelIds)
    , activeChannels(activeChannels)
    , logSpectrum(logSpectrum)
    , startCommand(TarskCommands::startAcquisition(activeChannels))
    , stopCommand(TarskCommands::stopAcquisition())
{
    const SettingsFile settings;
    // Off by default. Without it, no connection carries measurements to the recorder, whose thread
    // still runs idle.
    debugRecord = settings.value(QStringLiteral("/auxiliary/tarsk_debug_record"), false).toBool();
    bool isNumber = false;
    const int kb
            = settings.value(QStringLiteral("/auxiliary/tarsk_receive_buffer_kb")).toInt(&isNumber);
    // Anything but a positive number keeps the default; the stream reader
    // bounds the rest.
    if (isNumber && kb > 0)
        receiveBufferBytes = qMin(kb, QcmUdpStreamReader::maxReceiveBufferBytes / 1024) * 1024;
    // The recorder's thread starts in the constructor whether or not recording is on, so the
    // destructor can always stop it the same way.
    startDebugRecorder();
}

TarskDataReader::~TarskDataReader()
{
    endStream();
    // The recorder's loop ends after abort once it has written what it took
    // (at most maxQueue sets per kind), so the wait is bounded.
    debugSaver->abort();
    // The recorder has no parent and lives in another thread, so it is deleted only after that
    // thread has ended.
    debugThread->wait();
    delete debugSaver;
}

void TarskDataReader::startDebugRecorder()
{
    debugSaver = new DebugTarskDataSaver();
    debugThread = new QThread(this);
    debugSaver->moveToThread(debugThread);
    // started is emitted in the new thread, so mainLoop runs there and keeps the thread until
    // abort.
    connect(debugThread, &QThread::started, debugSaver, &DebugTarskDataSaver::mainLoop);
    // finished comes from the loop's own thread, and the direct connection quits that thread at
    // once.
    connect(debugSaver, &DebugTarskDataSaver::finished, debugThread, &QThread::quit,
            Qt::DirectConnection);
    // The loop occupies the recorder's thread: only a direct call reaches it.
    if (debugRecord)
        connect(this, &TarskDataReader::newDebugData, debugSaver, &DebugTarskDataSaver::push,
                Qt::DirectConnection);
    debugThread->start(QThread::InheritPriority);
}

bool TarskDataReader::spectrumConsistent(const QList<SpectrumPacket> &packets,
                                         const QVector<int> &activeChannels)
{
    // A list longer than all active channels together fails at once. Any shorter list must be an
    // in-order prefix.
    if (packets.size() > spectrumPacketsPerChannel * activeChannels.size())
        return false;
    for (int i = 0; i < packets.size(); ++i) {
        if (!spectrumInPlace(packets[i], i, activeChannels))
            return false;
    }
    return true;
}

bool TarskDataReader::spectrumFull(const QList<SpectrumPacket> &packets,
                                   const QVector<int> &activeChannels)
{
    // Checked on every spectrum packet: the order is looked at only once
    // the count is right.
    return packets.size() == spectrumPacketsPerChannel * activeChannels.size()
            && spectrumConsistent(packets, activeChannels);
}

bool TarskDataReader::scaleXConsistent(const QList<ScaleXPacket> &packets)
{
    return packets.size() <= scalePackets && numberedFromZero(packets);
}

bool TarskDataReader::scaleXFull(const QList<ScaleXPacket> &packets)
{
    return packets.size() == scalePackets && numberedFromZero(packets);
}

bool TarskDataReader::timeMarksConsistent(const QList<TimeMarksPacket> &packets)
{
    // A second time-marks packet in one measurement makes the list inconsistent.
    return packets.size() <= 1 && numberedFromZero(packets);
}

bool TarskDataReader::timeMarksFull(const QList<TimeMarksPacket> &packets)
{
    return packets.size() == 1 && numberedFromZero(packets);
}

void TarskDataReader::setMessageClock(const MessageThrottle::Clock &clockMs)
{
    // Reports allow one line per kind and interval, traces traceLinesPerInterval. Counts owed by
    // the old throttles are dropped.
    reports = MessageThrottle(messageIntervalMs, 1, clockMs);
    traces = MessageThrottle(messageIntervalMs, traceLinesPerInterval, clockMs);
}

void TarskDataReader::report(const QString &kind, const QString &text)
{
    const QString line = reports.line(kind, text);
    // A line the throttle holds back is counted and comes out later through reportOwedCounts.
    if (!line.isEmpty())
        deliverReport(kind, line);
}

void TarskDataReader::deliverReport(const QString &kind, const QString &line)
{
    qCWarning(logTarskDataReader).noquote() << line;
    if (kind != incompleteKind)
        emit logMessage(line);
}

void TarskDataReader::trace(const QString &kind, const QString &text)
{
    const QString line = traces.line(kind, text);
    if (!line.isEmpty())
        qCInfo(logTarskDataReader).noquote() << line;
}

void TarskDataReader::reportOwedCounts(bool all)
{
    if (reports.owesCounts()) {
        // Owed reports go through deliverReport, so their kind still decides whether logMessage
        // gets them.
        for (const MessageThrottle::Tail &tail : all ? reports.takeAll() : reports.takeDue())
            deliverReport(tail.kind, tail.line);
    }
    if (traces.owesCounts()) {
        for (const MessageThrottle::Tail &tail : all ? traces.takeAll() : traces.takeDue())
            qCInfo(logTarskDataReader).noquote() << tail.line;
    }
}

void TarskDataReader::restart()
{
    // The check runs once per reader: after a warning, later restarts skip it.
    if (!warnedUnreachable) {
        const bool unreachable
                = std::any_of(activeChannels.cbegin(), activeChannels.cend(),
                              [](int entry) { return entry < 0 || entry > maxChannel; });
        if (unreachable) {
            warnedUnreachable = true;
            qCWarning(logTarskDataReader)
                    << "Active channel list" << activeChannels
                    << "names a channel outside 0 to 3; no measurement can complete";
            emit logMessage(tr("The active channel list names a channel outside 0 to 3: no "
                               "spectrum will arrive"));
        }
    }
    // Every restart sends the start command again. onDeviceStarted then replaces any running
    // stream.
    onCalibTableGet();
}

void TarskDataReader::onDeviceIdGet(const QByteArray &data, const QByteArray &attach)
{
    // Answers to a device query lead straight to the start command; their contents are not used.
    Q_UNUSED(data)
    Q_UNUSED(attach)
    onCalibTableGet();
}

void TarskDataReader::sendCommand(const QByteArray &command, const char *failure,
                                  void (TarskDataReader::*onSent)())
{
    QcmAsciiCommand *sending = CommandFactory::createInterroCommand(
            command, host, commandPort, dataPort, deviceType, QByteArray());
    const QString message = QString::fromLatin1(failure);
    // Any failure to send leaves the reader stopped, so stopped(true) also ends a failed start.
    const auto fail = [this, message] {
        qCCritical(logTarskDataReader).noquote() << message;
        emit errorMessage(message);
        emit stopped(true);
    };
    // A command that could not be built fails at once, without a network attempt.
    if (!sending) {
        fail();
        return;
    }
    // The success handler is a member function pointer, so onDeviceStarted and onStopSent share
    // this path.
    connect(sending, &QcmAsciiCommand::succeed, this, onSent);
    connect(sending, &QcmAsciiCommand::failed, this, fail);
    sending->executeAsync();
}

void TarskDataReader::onCalibTableGet()
{
    sendCommand(startCommand,
                "Can not send start acquisition command to the device. Check the connection",
                &TarskDataReader::onDeviceStarted);
}

void TarskDataReader::onDeviceStarted()
{
    // Packets held from before the start must not merge into the first measurement.
    clearPackets();
    qCInfo(logTarskDataReader) << "Acquisition has been started successfully";
    emit logMessage(tr("Acquisition has been started successfully"));

    endStream(); // a second start must not leave the first stream bound
    streamThread = new QThread(this);
    // Binds here, after the start command has gone out from the same port.
    streamReader = new QcmUdpStreamReader(
            dataPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint,
            extractTarskPacket, nullptr, receiveBufferBytes);
    // The socket's inode identifies it in the system's drop counts. Its count at bind time is the
    // baseline for later checks.
    streamInode = streamReader->socketInode();
    systemDrops = QcmUdpStreamReader::systemDrops(streamInode);
    dropCheck.start();
    streamReader->moveToThread(streamThread);
    // The reader lives in the stream thread, so each datagram arrives here queued, in the GUI
    // thread.
    connect(streamReader, &QcmUdpStreamReader::newData, this, &TarskDataReader::onNewData);
    // The thread deletes what was posted for deletion in it as it ends.
    connect(streamThread, &QThread::finished, streamReader, &QObject::deleteLater,
            Qt::DirectConnection);
    streamThread->start(QThread::InheritPriority);
}

void TarskDataReader::endStream()
{
    // Nothing runs before the first start, so there is nothing to end.
    if (!streamThread)
        return;
    // The last drop count is read before the inode is forgotten, so drops up to the end are still
    // reported.
    checkSystemDrops();
    streamInode = 0;
    streamThread->quit();
    streamThread->wait();
    delete streamThread;
    streamThread = nullptr;
    // The reader itself was posted for deletion as its thread finished, so only the pointer is
    // cleared here.
    streamReader = nullptr;
}

void TarskDataReader::stop()
{
    // The stream's socket is gone before the stop command binds the same
    // port: a datagram to a shared port reaches only one of its sockets.
    endStream();
    // Every held-back count goes out now, since no further datagram will trigger reportOwedCounts.
    reportOwedCounts(true);

    sendCommand(stopCommand,
                "Can not send stop acquisition command to the device. Check the connection",
                &TarskDataReader::onStopSent);
}

void TarskDataReader::onStopSent()
{
    qCInfo(logTarskDataReader) << "Acquisition has been stoped successfully";
    emit logMessage(tr("Acquisition has been stoped successfully"));
    emit stopped(true);
}

void TarskDataReader::clearPackets()
{
    spectrumPackets.clear();
    scaleXPackets.clear();
    timeMarksPackets.clear();
}

// The count of the current stream, refreshed first. It stays at its last value once the stream has
// ended.
qint64 TarskDataReader::systemDroppedDatagrams()
{
    checkSystemDrops();
    return systemDrops;
}

void TarskDataReader::checkSystemDrops()
{
    // An inode of 0 means no stream is bound.
    if (streamInode == 0)
        return;
    // Restarted even when the read fails, so a failing read is retried at most once per interval.
    dropCheck.start();
    const qint64 drops = QcmUdpStreamReader::systemDrops(streamInode);
    if (drops < 0)
        return;
    // The stream's socket is new: its count started at 0 with it.
    const bool more = drops > std::max<qint64>(systemDrops, 0);
    systemDrops = drops;
    if (more) {
        // The total so far: a line held back by the throttle loses nothing.
        report(QStringLiteral("system drops"),
               tr("The system has dropped %1 datagrams of the stream so far: they came "
                  "faster than they were read")
                       .arg(drops));
    }
}

void TarskDataReader::onNewData(const QByteArray &datagram)
{
    // The handling moment is read only where it is used (a completed sweep,
    // a peaks packet): reading the local time costs more than a decode.
    reportOwedCounts(false);
    // Drop counts are read at most once per dropCheckIntervalMs, driven by arriving datagrams.
    if (streamInode != 0 && dropCheck.elapsed() >= dropCheckIntervalMs)
        checkSystemDrops();
    const SpectrumPacket spectrum(datagram);
    // The tests run in a fixed order and the first match wins. A datagram that fits none of the
    // four forms is ignored without a report.
    if (spectrum.data.size() == spectrumSamples && spectrum.channel <= maxChannel
        && spectrum.packetNumber < spectrumPacketsPerChannel) {
        handleSpectrum(spectrum);
        return;
    }
    const ScaleXPacket scale(datagram);
    if (scale.data.size() == scaleValues && scale.packetNumber < scalePackets) {
        handleScaleX(scale);
        return;
    }
    const TimeMarksPacket marks(datagram);
    if (marks.data.size() == timeMarksValues && marks.packetNumber == 0) {
        handleTimeMarks(marks);
        return;
    }
    const PeaksPacket peaks(datagram);
    if (peaks.data.size() == peaksValues)
        handlePeaks(peaks);
}

void TarskDataReader::handleScaleX(const ScaleXPacket &packet)
{
    ++packetsReceived;
    // Scale packet 0 starts a measurement: spectrum and time marks that came before it are
    // discarded.
    if (packet.packetNumber == 0) {
        clearPackets();
        // The first measurement has no predecessor, so it is only numbered, not traced.
        if (measurementNumber == 0) {
            measurementNumber = 1;
        } else {
            if (tracing()) {
                trace(QStringLiteral("measurement"),
                      QStringLiteral("Total packets recieved this session: %1 Data recieved in %2 "
                                     "ms =========================MEASUREMENT № %3 "
                                     "=========================")
                              .arg(packetsReceived)
                              .arg(measurementTimer.elapsed())
                              .arg(measurementNumber));
            }
            ++measurementNumber;
        }
        measurementTimer.restart();
    }

    scaleXPackets.append(packet);
    // With packets 0, 1, 3 the third fails and everything is cleared. Packet 4 then fails at index
    // 0, so the lists stay empty until the next packet 0.
    if (!scaleXConsistent(scaleXPackets)) {
        report(scaleInconsistentKind, tr("Inconsistent scaleX data has been found. Clearing."));
        clearPackets();
    } else if (scaleXFull(scaleXPackets) && tracing()) {
        trace(QStringLiteral("scale"),
              QStringLiteral("Scale X recieved in %1 packets").arg(packet.packetNumber + 1));
    }
}

void TarskDataReader::handleTimeMarks(const TimeMarksPacket &packet)
{
    if (tracing()) {
        trace(QStringLiteral("marks packet"),
              QStringLiteral("Got time marks packet with packet number = %1")
                      .arg(packet.packetNumber));
    }
    ++packetsReceived;
    timeMarksPackets.append(packet);
    if (!timeMarksConsistent(timeMarksPackets)) {
        // Clears all three lists, so the whole measurement is lost, not just its marks.
        report(marksInconsistentKind, tr("Inconsistent time marks data has been found. Clearing."));
        clearPackets();
        return;
    }
    if (!timeMarksFull(timeMarksPackets))
        return;

    // Value 2 of the marks packet is the lock state (0 means unlocked) and value 0 is the mark
    // count.
    const unsigned int lock = packet.data[2];
    if (tracing()) {
        trace(QStringLiteral("marks"), QStringLiteral("Have consistent time marks data"));
        trace(QStringLiteral("marks quantity"),
              QStringLiteral("timemarks quantity %1").arg(packet.data[0]));
        trace(QStringLiteral("lock status"), QStringLiteral("Status LOCK %1").arg(lock));
    }
    // A change of the lock is rare and each one matters to the operator: it
    // is reported every time, not throttled.
    if (lockStatus && lock == 0) {
        qCWarning(logTarskDataReader) << "Status LOCK lost";
        lockStatus = false;
        emit logMessage(tr("!!!СБОЙ ЛАЗЕРА!!!"));
    } else if (!lockStatus && lock != 0) {
        qCWarning(logTarskDataReader) << "Status LOCK regained";
        lockStatus = true;
        emit logMessage(tr("!!!ЛАЗЕР ГОТОВ!!!"));
    }
}

void TarskDataReader::handlePeaks(const PeaksPacket &packet)
{
    const QDateTime now = QDateTime::currentDateTime();
    ++packetsReceived;
    if (tracing())
        trace(QStringLiteral("peaks"), QStringLiteral("Got peaks packet"));
    // The packet holds blocks for eight channel positions only.
    const int positions = qMin(channelIds.size(), peaksValues / peaksPerChannel);
    SensorDefVector sensors;
    sensors.reserve(positions * peaksPerChannel);
    for (int k = 0; k < positions; ++k) {
        for (int j = 0; j < peaksPerChannel; ++j) {
            SensorDef sensor;
            sensor.intChannelId = channelIds[k];
            sensor.wavelength = double(packet.data[k * peaksPerChannel + j]);
            // Every peak of one packet shares a single time stamp.
            sensor.measureTime = now;
            sensors.append(sensor);
        }
    }
    emit getSensors(sensors);
}

void TarskDataReader::handleSpectrum(const SpectrumPacket &packet)
{
    // Counts spectrum packets since the last sweep, across clears, so the trace shows the total
    // behind each sweep.
    ++spectrumPacketCount;
    ++packetsReceived;
    spectrumPackets.append(packet);
    // A lost or misplaced packet keeps the measurement from completing; the
    // next scale packet 0 clears it.
    if (!spectrumFull(spectrumPackets, activeChannels))
        return;
    // Reported to the log only, as incompleteKind never reaches logMessage.
    if (!scaleXFull(scaleXPackets) || !timeMarksFull(timeMarksPackets)) {
        report(incompleteKind,
               QStringLiteral("Have consistent spectrum data, but not scale X or time marks data. "
                              "Clearing."));
        clearPackets();
        return;
    }
    int length = 0;
    qint64 drop = 0;
    // A measurement whose scale announces more than its packets carry is discarded whole.
    if (!backedScaleHead(length, drop)) {
        clearPackets();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (tracing()) {
        trace(QStringLiteral("sweep"),
              QStringLiteral("Have consistent spectrum, scaleX and time marks data"));
        trace(QStringLiteral("sweep packets"),
              QStringLiteral("Spectrums recieved in %1 packets.").arg(spectrumPacketCount));
    }
    spectrumPacketCount = 0;

    // The first sweep has no predecessor and is never late. After that, a gap over lateSweepMs
    // between completed sweeps is reported.
    if (lastSweepTime.isValid() && lastSweepTime.msecsTo(now) > lateSweepMs)
        report(lateKind, tr("Spectrum data did not arrive at the expected time"));
    lastSweepTime = now;

    const ChannelsVector sweep = assembleSweep(now, length, drop);
    // The lists stay: a repeated last packet of this measurement fails the
    // completeness check until the next scale packet 0.
    emit newDebugData(now, spectrumPackets, scaleXPackets, timeMarksPackets);
    emit getRawSensors(sweep);
}

bool TarskDataReader::backedScaleHead(int &length, qint64 &drop)
{
    // Packet 0 of the scale starts with the point count plus 2 and the
    // number of leading samples to drop from every channel; every channel
    // with data holds sweepPoints samples (the set is complete). A count
    // below 2 gives an empty scale.
    const QVector<float> &head = scaleXPackets.first().data;
    // Head values are truncated from float: 1002.9 and 4 give 1000 points and 4 dropped samples. A
    // count below 2 gives 0 points.
    const qint64 points = qMax<qint64>(0, qint64(head[0]) - 2);
    drop = qint64(head[1]);
    // The number of scale points left with no sample once `drop` leading samples are gone. With
    // 1000 points and drop 4 it is 1004 - sweepPoints.
    const qint64 paddedSamples = points - (sweepPoints - drop);
    if (points <= maxScalePoints && drop <= maxDroppedSamples && paddedSamples <= maxPaddedPoints) {
        length = int(points);
        return true;
    }
    ++unbackedSweeps;
    report(unbackedKind,
           tr("A measurement was dropped: its scale announces %1 points and %2 leading samples "
              "to drop, more than its packets carry (%3 dropped so far)")
                   .arg(points)
                   .arg(drop)
                   .arg(unbackedSweeps));
    return false;
}

ChannelsVector TarskDataReader::assembleSweep(const QDateTime &now, int length, qint64 drop)
{
    // Samples of each device channel, in packet order.
    QMap<int, QVector<double>> samples;
    for (const SpectrumPacket &packet : qAsConst(spectrumPackets)) {
        // Keyed by the device channel number, so sweep position k below takes the samples of
        // device channel k.
        QVector<double> &list = samples[packet.channel];
        if (list.isEmpty())
            list.reserve(sweepPoints);
        const int at = list.size();
        list.resize(at + packet.data.size());
        std::copy(packet.data.cbegin(), packet.data.cend(), list.begin() + at);
    }

    // The scale points follow the two-value head through all 56 packets;
    // those beyond them stay zero.
    QVector<double> scale(length, 0.0);
    int filled = 0;
    for (int p = 0; p < scaleXPackets.size() && filled < length; ++p) {
        const QVector<float> &values = scaleXPackets[p].data;
        // Packet 0 gives its values from index 2 on, since 0 and 1 are the head. Points past what
        // the packets carry stay 0.
        for (int v = p == 0 ? 2 : 0; v < values.size() && filled < length; ++v)
            scale[filled++] = values[v];
    }
    if (scale.isEmpty())
        report(emptyScaleKind, tr("Empty scale X data. Check the device calibration"));

    // One ordering by wavelength serves every channel.
    QVector<int> order;
    // The points are added as already sorted, so keys must ascend. An unsorted scale gets one
    // index order shared by every channel.
    if (!std::is_sorted(scale.cbegin(), scale.cend())) {
        order.resize(length);
        std::iota(order.begin(), order.end(), 0);
        // Stable, so points of equal wavelength keep their packet order.
        std::stable_sort(order.begin(), order.end(),
                         [&scale](int a, int b) { return scale[a] < scale[b]; });
    }

    ChannelsVector sweep;
    sweep.reserve(channelIds.size());
    for (int k = 0; k < channelIds.size(); ++k) {
        ChannelSensors channel;
        channel.intChannelId = channelIds[k];
        channel.time = now;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        // Filled in place: QVector(int) would call the plotting library's
        // out-of-line constructor once per point.
        QVector<QCPGraphData> points;
        const auto found = samples.constFind(k);
        if (found != samples.cend()) {
            const QVector<double> &list = *found;
            // With 10 samples and drop 2, `first` is 2 and 8 are available. A length of 9 fills
            // its last point with 0.
            const int first = int(qBound<qint64>(0, drop, list.size()));
            const int available = list.size() - first;
            const double *from = list.constData() + first;
            points = QVector<QCPGraphData>(length, QCPGraphData());
            QCPGraphData *out = points.data();
            for (int i = 0; i < length; ++i) {
                const int at = order.isEmpty() ? i : order[i];
                const double sample = at < available ? from[at] : 0.0;
                out[i].key = scale[at];
                // In log mode a raw sample of 1500 becomes -3.0.
                out[i].value = logSpectrum ? sample * -2.0 / 1000.0 : sample;
            }
        } else {
            // A channel with no spectrum in this measurement gets a flat line of sweepPoints
            // points from flatFirstNm, at 0 in log mode and flatPower otherwise.
            points = QVector<QCPGraphData>(sweepPoints, QCPGraphData());
            QCPGraphData *out = points.data();
            const double power = logSpectrum ? 0.0 : flatPower;
            for (int i = 0; i < sweepPoints; ++i) {
                out[i].key = flatFirstNm + i * flatStepNm;
                out[i].value = power;
            }
        }
        // set with sorted = true replaces the container's data without sorting it again.
        channel.points->set(points, true);
        sweep.append(channel);
    }
    return sweep;
}
