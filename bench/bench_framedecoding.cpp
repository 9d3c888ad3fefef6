// Spectrum frames to ChannelsVector: the stream decoder's decoding of 4-channel
// frame bodies (4 x 20001 big-endian doubles) into point containers with the
// wavelength grid, in MB/s of frame bytes. bench_framedecoding.py measures
// numpy.frombuffer(buf, '>f8') plus the same grid on the same bytes.
//
// Each channel's points are a fresh 320 KB buffer; the heap is tuned as the
// program tunes it (tuneHeapForSpectra), so the figure is the decoding itself.
#include "acquisition/continuousdatareader.h"
#include "acquisition/continuousframedecoder.h"
#include "app/heaptuning.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

#include <cstring>

namespace {

constexpr int channelCount = 4;

QByteArray makeBody()
{
    const int values = channelCount * ContinuousDataReader::spectrumPoints;
    QByteArray body(values * 8, Qt::Uninitialized);
    for (int i = 0; i < values; ++i) {
        const double power = -40.0 + (i % 97) * 0.1;
        quint64 bits;
        std::memcpy(&bits, &power, sizeof bits);
        qToBigEndian<quint64>(bits, body.data() + 8 * i);
    }
    return body;
}

void decode(benchmark::State &state, bool smoothing)
{
    QVector<int> ids;
    QVector<SearchParams> params;
    for (int k = 0; k < channelCount; ++k) {
        ids.append(k + 1);
        SearchParams p;
        p.intChannelId = k + 1;
        p.use_smoothing = smoothing;
        p.smoothing = 80;
        params.append(p);
    }
    ContinuousFrameDecoder decoder(DeviceStatic, ids, params);
    double checksum = 0.0;
    QObject::connect(&decoder, &ContinuousFrameDecoder::spectraDecoded,
                     [&](const ChannelsVector &channels) {
                         checksum += channels.last().points->at(20000)->value;
                     });
    const QByteArray body = makeBody();
    for (auto _ : state)
        decoder.decode(body);
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["frames/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeFrame(benchmark::State &state)
{
    decode(state, false);
}

void BM_DecodeFrameSmoothed(benchmark::State &state)
{
    decode(state, true);
}

} // namespace

BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFrameSmoothed)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
