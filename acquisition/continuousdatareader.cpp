#include "acquisition/continuousdatareader.h"

#include "device/commandfactory.h"
#include "device/qcmtcpstreamreader.h"
#include "device/streamreaderthread.h"

#include "acquisition/channelblocks.h"

#include <qcustomplot.h>

#include <algorithm>

Q_LOGGING_CATEGORY(logContinuousDataReader, "ContinuousDataReader", QtDebugMsg)

namespace {

// Answers of the acknowledged steps, seen without their framing.
bool stopBeforeStartAccepted(const QByteArray &answer)
{
    return answer.startsWith(":ACK") || answer.startsWith(":NACK");
}

bool startAccepted(const QByteArray &answer)
{
    return answer.startsWith(":ACK");
}

bool stopAccepted(const QByteArray &answer)
{
    return answer.contains(":ACK");
}

// Tries and pause (ms) of each step.
constexpr int restartStopAttempts = 5;
constexpr int restartStopDelayMs = 200;
constexpr int startAttempts = 1;
constexpr int startDelayMs = 200;
constexpr int stopAttempts = 20;
constexpr int stopDelayMs = 500;

// Points in a smoothing window of `window` (>= 0): made odd, so that it is
// centred on the point it gives.
size_t oddWindowLength(int window)
{
    return size_t(window % 2 ? window : window + 1);
}

// Centred moving average of the values load(0) ... load(n - 1) over `length`
// (odd, at most n) points, the window cut at both ends; store(j, mean) takes
// output j. One running sum over the spectrum, in this order, so that every
// caller gets the same bits.
template<typename Load, typename Store>
void runningMean(size_t n, size_t length, Load load, Store store)
{
    const size_t h = (length - 1) / 2;
    double sum = 0.0;
    for (size_t i = 0; i < h; ++i)
        sum += load(i);
    for (size_t i = h; i < n; ++i) {
        sum += load(i);
        if (i >= length)
            sum -= load(i - length);
        const size_t count = std::min(i + 1, length);
        store(i - h, sum / double(count));
    }
    for (size_t t = 0; t < h; ++t) {
        sum -= load(n - length + t);
        store(n - h + t, sum / double(length - 1 - t));
    }
}

} // namespace

ContinuousDataReader::ContinuousDataReader(QHostAddress host, quint16 port, quint16 auxPort,
                                           DeviceType type, const QVector<int> &channelIds,
                                           QVector<SearchParams> searchParams,
                                           const QByteArray &startCommand,
                                           const QByteArray &stopCommand, QObject *parent)
    : DataReader(parent)
    , host(std::move(host))
    , port(port)
    , dataPort(auxPort)
    , type(type)
    , channels(channelIds)
    , searchParams(std::move(searchParams))
    , startCmd(startCommand)
    , stopCmd(stopCommand)
{ }

ContinuousDataReader::~ContinuousDataReader()
{
    endStream();
}

void ContinuousDataReader::endWithError(const char *logText, const QString &message)
{
    qCCritical(logContinuousDataReader) << logText;
    emit errorMessage(message);
    emit stopped(true);
}

void ContinuousDataReader::restart()
{
    // A second restart must not leave the first stream reading unseen.
    endStream();

    QcmAsciiAckCommand *stopStep = CommandFactory::createInterroAckCommand(
            stopCmd, host, port, 0, type, stopBeforeStartAccepted, restartStopAttempts,
            restartStopDelayMs, QByteArray());
    if (!stopStep) {
        endWithError("Can not create stop command",
                     tr("Can not start data reader, internal error"));
        return;
    }
    QcmAsciiAckCommand *startStep
            = CommandFactory::createInterroAckCommand(startCmd, host, port, 0, type, startAccepted,
                                                      startAttempts, startDelayMs, QByteArray());
    if (!startStep) {
        stopStep->deleteLater();
        endWithError("Can not create start command",
                     tr("Can not start data reader, internal error"));
        return;
    }

    connect(stopStep, &QcmAsciiAckCommand::succeed, startStep, &QcmAsciiAckCommand::executeAsync);
    connect(stopStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition stoping",
                     tr("Device has denied acquisition starting"));
    });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send stop acquisition command to the device. Check the connection",
                     tr("Can not send start acquisition command to the device. Check the "
                        "connection"));
    });
    // A start step that will never run is released with the failed stop.
    connect(stopStep, &QcmAsciiAckCommand::denied, startStep, &QObject::deleteLater);
    connect(stopStep, &QcmAsciiAckCommand::failed, startStep, &QObject::deleteLater);
    connect(startStep, &QcmAsciiAckCommand::succeed, this, &ContinuousDataReader::openStream);
    connect(startStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition starting",
                     tr("Device has denied acquisition starting"));
    });
    connect(startStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send start acquisition command to the device. Check the connection",
                     tr("Can not send start acquisition command to the device. Check the "
                        "connection"));
    });
    stopStep->executeAsync();
}

void ContinuousDataReader::openStream()
{
    qCInfo(logContinuousDataReader) << "Acquisition has been started successfully";
    emit logMessage(tr("Acquisition has been started successfully"));

    endStream();
    QcmTcpStreamReader *reader
            = CommandFactory::createInterroReader(host, dataPort, type, channels.size());
    if (!reader)
        return; // only for a family the factory has no command for either
    stream = new StreamReaderThread(reader, this);
    connect(reader, &QcmTcpStreamReader::newData, this, &ContinuousDataReader::onNewData);
    stream->start();
}

void ContinuousDataReader::endStream()
{
    if (!stream)
        return;
    stream->stop();
    stream->deleteLater();
    stream = nullptr;
}

void ContinuousDataReader::stop()
{
    if (stopping)
        return;
    endStream();
    reportOwedCounts(true);

    QcmAsciiAckCommand *stopStep = CommandFactory::createInterroAckCommand(
            stopCmd, host, port, 0, type, stopAccepted, stopAttempts, stopDelayMs, QByteArray());
    if (!stopStep) {
        endWithError("Can not create stop command",
                     tr("Can not stop device properly, internal error"));
        return;
    }
    stopping = true;
    for (auto outcome : {&QcmAsciiAckCommand::succeed, &QcmAsciiAckCommand::denied})
        connect(stopStep, outcome, this, [this] { stopping = false; });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] { stopping = false; });
    connect(stopStep, &QcmAsciiAckCommand::succeed, this, [this] {
        qCInfo(logContinuousDataReader) << "Acquisition has been stoped successfully";
        emit logMessage(tr("Acquisition has been stoped successfully"));
        emit stopped(true);
    });
    connect(stopStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition stopping",
                     tr("Device has denied acquisition stopping"));
    });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send stop acquisition command to the device. Check the connection",
                     tr("Can not send stop acquisition command to the device. Check the "
                        "connection"));
    });
    stopStep->executeAsync();
}

void ContinuousDataReader::reportMalformed(const char *fault)
{
    const QString line
            = malformed.line(QLatin1String(fault),
                             QStringLiteral("Data quantum do not fit device specification (%1)")
                                     .arg(QLatin1String(fault)));
    if (!line.isEmpty())
        qCCritical(logContinuousDataReader).noquote() << line;
}

void ContinuousDataReader::reportOwedCounts(bool all)
{
    if (!malformed.owesCounts())
        return;
    for (const MessageThrottle::Tail &tail : all ? malformed.takeAll() : malformed.takeDue())
        qCCritical(logContinuousDataReader).noquote() << tail.line;
}

void ContinuousDataReader::onNewData(const QByteArray &chunk)
{
    reportOwedCounts(false);
    switch (type) {
    case DeviceStatic:
    case DeviceOlderStatic:
        decodeSpectra(chunk);
        break;
    case DeviceDynamic:
    case DeviceWaveDynamic:
        decodePeakLine(chunk);
        break;
    default:
        break;
    }
}

int ContinuousDataReader::smoothingWindow(int channel)
{
    if (channel >= searchParams.size()) {
        if (!warnedUnsmoothed) {
            warnedUnsmoothed = true;
            qCWarning(logContinuousDataReader)
                    << "Channel" << channel << "has no search parameters; spectra not smoothed";
        }
        return -1;
    }
    const SearchParams &params = searchParams.at(channel);
    if (!params.use_smoothing)
        return -1;
    const int window = params.smoothing / 5;
    const int odd = window % 2 ? window : window + 1;
    if (window < 0 || odd > spectrumPoints) {
        if (!warnedUnsmoothed) {
            warnedUnsmoothed = true;
            qCWarning(logContinuousDataReader) << "Smoothing" << params.smoothing << "of channel"
                                               << channel << "does not fit; spectra not smoothed";
        }
        return -1;
    }
    return window;
}

void ContinuousDataReader::decodeSpectra(const QByteArray &chunk)
{
    const int n = channels.size();
    if (chunk.size() != qint64(n) * channelBlockBytes) {
        reportMalformed("incorrect size");
        return;
    }

    ChannelsVector result;
    result.reserve(n);
    const uchar *block = reinterpret_cast<const uchar *>(chunk.constData());
    for (int k = 0; k < n; ++k, block += channelBlockBytes) {
        ChannelSensors spectrum;
        spectrum.intChannelId = channels.at(k);
        spectrum.time = QDateTime::currentDateTime();

        // Decoded straight into the storage the container takes over without
        // a copy; the points come in ascending wavelength, so nothing is sorted.
        QVector<QCPGraphData> data = ChannelBlocks::unwrittenPoints(spectrumPoints);
        ChannelBlocks::decodeChannelBlock(block, data.data());
        const int window = smoothingWindow(k);
        if (window >= 0)
            smoothInPlace(data.data(), window);

        spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
        spectrum.points->set(data, true);
        result.append(std::move(spectrum));
    }
    emit getRawSensors(result);
}

void ContinuousDataReader::smoothInPlace(QCPGraphData *points, int window)
{
    const size_t length = oddWindowLength(window);
    if (length == 1)
        return;
    // The running sum needs the powers as they came while the means overwrite
    // them; the copy is the reader's own, sized on the first frame.
    smoothingInput.resize(size_t(spectrumPoints));
    for (size_t i = 0; i < smoothingInput.size(); ++i)
        smoothingInput[i] = points[i].value;
    runningMean(
            smoothingInput.size(), length, [this](size_t i) { return smoothingInput[i]; },
            [points](size_t j, double mean) { points[j].value = mean; });
}

void ContinuousDataReader::decodePeakLine(const QByteArray &chunk)
{
    if (chunk.isEmpty()) {
        reportMalformed("empty");
        return;
    }
    const int nul = chunk.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? chunk : chunk.left(nul));
    QStringList fields = text.split(QLatin1Char(':'));
    const int n = channels.size();
    if (fields.size() != n + 1 || !fields.first().isEmpty()) {
        reportMalformed("can not parse");
        return;
    }
    fields.removeFirst();

    ChannelsVector spectra;
    SensorDefVector peaks;
    spectra.reserve(n);
    for (int k = 0; k < n; ++k) {
        const QStringList items = fields.at(k).split(QLatin1Char(','), Qt::SkipEmptyParts);
        std::vector<double> values;
        values.reserve(size_t(items.size()));
        for (const QString &item : items) {
            bool ok = false;
            const double v = item.trimmed().toDouble(&ok);
            if (!ok) {
                reportMalformed("can not convert to double");
                return;
            }
            values.push_back(v);
        }
        std::sort(values.begin(), values.end());
        const double offsetNm
                = k < searchParams.size() ? searchParams.at(k).wloffset / 1000.0 : 0.0;

        ChannelSensors channel;
        channel.intChannelId = channels.at(k);
        channel.time = QDateTime::currentDateTime();
        QVector<QCPGraphData> data;
        data.reserve(int(values.size()));
        for (double v : values)
            data.append(QCPGraphData(v + offsetNm, peakPower));
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        channel.points->set(data, true);
        spectra.append(std::move(channel));

        for (double v : values) {
            SensorDef peak;
            peak.intChannelId = channels.at(k);
            peak.status = SensorDef::Found;
            peak.valid = true;
            peak.value = 0.0;
            peak.wavelength = v + offsetNm;
            peak.power = peakPower;
            peak.measureTime = QDateTime::currentDateTime();
            peaks.append(std::move(peak));
        }
    }
    emit getRawSensors(spectra);
    emit getSensors(peaks);
}

TraceVector ContinuousDataReader::RSmoothing(const TraceVector &points, int window)
{
    if (window < 0)
        return points;
    const size_t length = oddWindowLength(window);
    if (points.size() < length || length == 1)
        return points;

    TraceVector out(points);
    runningMean(
            points.size(), length, [&points](size_t i) { return points[i].y; },
            [&out](size_t j, double mean) { out[j].y = mean; });
    return out;
}
