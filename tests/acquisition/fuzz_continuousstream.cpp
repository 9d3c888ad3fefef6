// libFuzzer target: a continuous interrogator's data stream as the stream
// reader and the frame decoder take it. The bytes arrive in reads the input
// cuts; after each read the family's extractor (spectrum frames for the
// static families, CR LF lines for the dynamic ones) cuts what it can, and
// the decoder turns every chunk into records, as in the reader's thread.
//
// Input: family, channel count, smoothing and offset of the channels, then
// reads. A read is a length byte b < 0x80 and b + 1 bytes, or b >= 0x80, a
// count byte c and 8 bytes repeated to (c + 1) kB: a frame of 160 kB per
// channel takes a few dozen of those, not a file that size.
//
// Beyond the sanitizers: every chunk is a whole frame body or a line without
// its end; what waits in the buffer stays within the extractor's bound; the
// decoder gives a frame one full spectrum per channel and a line at most one
// peak per byte.
#include "acquisition/continuousdatareader.h"
#include "acquisition/continuousframedecoder.h"
#include "device/lineextractor.h"
#include "device/spectrumframeextractor.h"
#include "device/streamextractor.h"
#include "tests/fuzzinput.h"

#include <qcustomplot.h>

using fuzzing::require;

namespace {

constexpr DeviceType families[]
        = {DeviceStatic, DeviceOlderStatic, DeviceDynamic, DeviceWaveDynamic};
// A static frame is 160 kB per channel: two channels show every per-channel
// step at half the cost of more.
constexpr int maxStaticChannels = 2;
constexpr int maxDynamicChannels = 8;
constexpr int fillUnitBytes = 1024;
// Fills of one input stop a little past the longest line kept (and three
// frames of two channels), so that an input costs milliseconds, not the
// time to copy tens of megabytes.
constexpr int maxFillBytes = LineExtractor::maxLineBytes + 256 * fillUnitBytes;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_continuousstream");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    const DeviceType type = families[input.byte() % 4];
    const bool framed = type == DeviceStatic || type == DeviceOlderStatic;
    const int channels = 1 + input.byte() % (framed ? maxStaticChannels : maxDynamicChannels);
    const std::uint8_t smoothing = input.byte();
    const std::int8_t offset = std::int8_t(input.byte());

    QVector<int> channelIds;
    QVector<SearchParams> params;
    for (int k = 0; k < channels; ++k) {
        channelIds << k + 1;
        SearchParams p;
        p.use_smoothing = smoothing & 1;
        // Windows from below zero to past the spectrum, in 5-point steps.
        p.smoothing = (int(smoothing >> 1) - 8) * 37 * (k + 1);
        p.wloffset = offset * 100;
        params << p;
    }
    // The last channel has no parameters when the input says so.
    if (smoothing & 0x80)
        params.removeLast();

    StreamExtractor extractor;
    SpectrumFrameExtractor frames(channels);
    if (framed)
        extractor = frames;
    else
        extractor = LineExtractor();

    ContinuousFrameDecoder decoder(type, channelIds, params);
    int spectraEmissions = 0;
    qint64 peaksOut = 0;
    QByteArray lastChunk;
    QObject::connect(
            &decoder, &ContinuousFrameDecoder::spectraDecoded, [&](const ChannelsVector &spectra) {
                ++spectraEmissions;
                require(spectra.size() == channels, "one spectrum per channel");
                for (int k = 0; k < spectra.size(); ++k) {
                    require(spectra[k].intChannelId == channelIds[k], "channel order");
                    require(spectra[k].points, "points");
                    if (framed)
                        require(spectra[k].points->size() == ContinuousDataReader::spectrumPoints,
                                "full spectrum");
                }
            });
    QObject::connect(&decoder, &ContinuousFrameDecoder::peaksDecoded,
                     [&](const SensorDefVector &peaks) {
                         require(!framed, "peaks from a frame");
                         peaksOut += peaks.size();
                         require(peaks.size() <= lastChunk.size(), "a peak per byte at most");
                     });

    QByteArray buffer;
    QByteArray chunk;
    qint64 received = 0;
    qint64 chunked = 0;
    fuzzing::PieceReader pieces(input, fillUnitBytes, maxFillBytes);
    QByteArray piece;
    while (!input.atEnd()) {
        if (!pieces.next(input.byte(), piece))
            break;
        received += piece.size();
        buffer += piece;
        while (extractor(buffer, chunk)) {
            chunked += chunk.size();
            if (framed)
                require(chunk.size() == frames.frameSize(), "frame body size");
            else
                require(!chunk.contains("\r\n") && chunk.size() <= LineExtractor::maxLineBytes,
                        "a line is one line");
            lastChunk = chunk;
            const int before = spectraEmissions;
            decoder.decode(chunk);
            if (framed)
                require(spectraEmissions == before + 1, "a frame decodes");
        }
        require(chunk.isEmpty(), "no chunk without a result");
        if (framed) {
            require(buffer.size() < SpectrumFrameExtractor::headerSize + frames.frameSize(),
                    "a whole frame left in the buffer");
            if (!buffer.contains(frames.marker()))
                require(buffer.size() < frames.marker().size(), "garbage kept");
        } else {
            require(buffer.size() <= LineExtractor::maxLineBytes + 1, "an endless line kept");
        }
        require(chunked <= received, "more out than in");
    }
    return 0;
}
