/*
 * Decodes each chunk of one continuous stream by device family. A spectrum frame is checked for
 * size, split into one block per channel, decoded into point vectors and smoothed where the
 * channel asks for it. A peak line is parsed into sorted, offset wavelengths per channel and
 * emitted first as spectra of constant power, then as sensor records. Malformed chunks go through
 * the malformed throttle, whose owed counts are logged at the next chunk and at destruction.
 * smoothingInput is reused across channels and frames.
 */
#include "acquisition/continuousframedecoder.h"

#include "acquisition/channelblocks.h"
#include "acquisition/continuousdatareader.h"

#include <QDateTime>
#include <QStringList>

#include <qcustomplot.h>

ContinuousFrameDecoder::ContinuousFrameDecoder(DeviceType type, const QVector<int> &channelIds,
                                               QVector<SearchParams> searchParams, QObject *parent)
    : QObject(parent)
    , type(type)
    , channels(channelIds)
    , searchParams(std::move(searchParams))
{ }

ContinuousFrameDecoder::~ContinuousFrameDecoder()
{
    // takeAll rather than takeDue: the decoder is ending with its stream, so counts not yet due
    // are logged now with the rest.
    reportOwedCounts(true);
}

void ContinuousFrameDecoder::reportMalformed(const char *fault)
{
    const QString line
            = malformed.line(QLatin1String(fault),
                             QStringLiteral("Data quantum do not fit device specification (%1)")
                                     .arg(QLatin1String(fault)));
    // Only a non-empty line from the throttle is logged; otherwise nothing is written for this
    // chunk.
    if (!line.isEmpty())
        qCCritical(logContinuousDataReader).noquote() << line;
}

void ContinuousFrameDecoder::reportOwedCounts(bool all)
{
    if (!malformed.owesCounts())
        return;
    for (const MessageThrottle::Tail &tail : all ? malformed.takeAll() : malformed.takeDue())
        qCCritical(logContinuousDataReader).noquote() << tail.line;
}

void ContinuousFrameDecoder::decode(const QByteArray &chunk)
{
    // Counts that have come due are logged before this chunk is decoded, so they come ahead of any
    // new fault it raises.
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
    // A family with no continuous decoding has its chunks dropped without a log.
    default:
        break;
    }
}

int ContinuousFrameDecoder::smoothingWindow(int channel)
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
    // Integer division: smoothing 52 gives window 10, made odd to 11 points; smoothing -5 gives -1
    // and no smoothing.
    const int window = params.smoothing / 5;
    const int odd = window % 2 ? window : window + 1;
    // runningMean needs a length of at most the points in a block, so an odd length above 20001 is
    // refused.
    if (window < 0 || odd > ContinuousDataReader::spectrumPoints) {
        if (!warnedUnsmoothed) {
            warnedUnsmoothed = true;
            qCWarning(logContinuousDataReader) << "Smoothing" << params.smoothing << "of channel"
                                               << channel << "does not fit; spectra not smoothed";
        }
        return -1;
    }
    return window;
}

void ContinuousFrameDecoder::decodeSpectra(const QByteArray &chunk)
{
    constexpr int points = ContinuousDataReader::spectrumPoints;
    constexpr int blockBytes = ContinuousDataReader::channelBlockBytes;
    const int n = channels.size();
    // Each channel block is 20001 × 8 = 160008 bytes, so two channels need exactly 320016 bytes.
    // With no channels only an empty chunk passes, and an empty list is emitted.
    if (chunk.size() != qint64(n) * blockBytes) {
        reportMalformed("incorrect size");
        return;
    }

    ChannelsVector result;
    result.reserve(n);
    const uchar *block = reinterpret_cast<const uchar *>(chunk.constData());
    for (int k = 0; k < n; ++k, block += blockBytes) {
        ChannelSensors spectrum;
        spectrum.intChannelId = channels.at(k);
        spectrum.time = QDateTime::currentDateTime();

        // Decoded straight into the storage the container takes over without
        // a copy; the points come in ascending wavelength, so nothing is sorted.
        QVector<QCPGraphData> data = ChannelBlocks::unwrittenPoints(points);
        ChannelBlocks::decodeChannelBlock(block, data.data());
        // The channel's position k, not its id, picks its search parameters, matching the order
        // the constructor was given.
        const int window = smoothingWindow(k);
        if (window >= 0)
            smoothInPlace(data.data(), window);

        spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
        spectrum.points->set(data, true);
        result.append(std::move(spectrum));
    }
    emit spectraDecoded(result);
}

void ContinuousFrameDecoder::smoothInPlace(QCPGraphData *points, int window)
{
    const size_t length = oddWindowLength(window);
    // Length 1 (window 0) would average each power with itself alone, so there is nothing to do.
    if (length == 1)
        return;
    // The running sum needs the powers as they came while the means overwrite
    // them; the copy is the decoder's own, sized on the first frame.
    smoothingInput.resize(size_t(ContinuousDataReader::spectrumPoints));
    for (size_t i = 0; i < smoothingInput.size(); ++i)
        smoothingInput[i] = points[i].value;
    // Sums are read from the copy and means written into the points, so later means never see
    // already smoothed powers.
    runningMean(
            smoothingInput.size(), length, [this](size_t i) { return smoothingInput[i]; },
            [points](size_t j, double mean) { points[j].value = mean; });
}

void ContinuousFrameDecoder::decodePeakLine(const QByteArray &chunk)
{
    if (chunk.isEmpty()) {
        reportMalformed("empty");
        return;
    }
    // Text after the first NUL byte is ignored.
    const int nul = chunk.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? chunk : chunk.left(nul));
    QStringList fields = text.split(QLatin1Char(':'));
    const int n = channels.size();
    // Example for two channels: ":1550.1,1551.2:1540.0" splits into "", "1550.1,1551.2" and
    // "1540.0", three fields with an empty first one.
    if (fields.size() != n + 1 || !fields.first().isEmpty()) {
        reportMalformed("can not parse");
        return;
    }
    fields.removeFirst();

    ChannelsVector spectra;
    SensorDefVector peaks;
    spectra.reserve(n);
    for (int k = 0; k < n; ++k) {
        // An empty field gives no items, so that channel still gets a spectrum, with no points and
        // no sensor records.
        const QStringList items = fields.at(k).split(QLatin1Char(','), Qt::SkipEmptyParts);
        std::vector<double> values;
        values.reserve(size_t(items.size()));
        for (const QString &item : items) {
            bool ok = false;
            const double v = item.trimmed().toDouble(&ok);
            // One bad number drops the whole line: no spectrum or peak of it is emitted.
            if (!ok) {
                reportMalformed("can not convert to double");
                return;
            }
            values.push_back(v);
        }
        // Sorted so the container can take the points as already sorted (set with true) and the
        // sensor records come in ascending wavelength.
        std::sort(values.begin(), values.end());
        // Example: wloffset 20 adds 0.02 to every wavelength of that channel, in both the spectrum
        // points and the sensor records.
        const double offsetNm
                = k < searchParams.size() ? searchParams.at(k).wloffset / 1000.0 : 0.0;

        ChannelSensors channel;
        channel.intChannelId = channels.at(k);
        channel.time = QDateTime::currentDateTime();
        QVector<QCPGraphData> data;
        data.reserve(int(values.size()));
        for (double v : values)
            data.append(QCPGraphData(v + offsetNm, ContinuousDataReader::peakPower));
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
            peak.power = ContinuousDataReader::peakPower;
            peak.measureTime = QDateTime::currentDateTime();
            peaks.append(std::move(peak));
        }
    }
    emit spectraDecoded(spectra);
    emit peaksDecoded(peaks);
}
