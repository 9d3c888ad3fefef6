// WebSocket spectrum messages to ChannelsVector: the reader's conversion of
// one message (20001 big-endian single-precision powers) into an 8-channel
// ChannelsVector of full-length spectra, in messages/s. BM_NumpyReference
// runs bench_websocketdatareader.py in the same run, which does the same work
// in numpy on the same bytes: the local time, a fresh array of (wavelength,
// power) double pairs for the filled channel (the flat spectrum copied, the
// powers written from numpy.frombuffer(buf, '>f4')), one shared flat array
// for the other seven, and the list of 8 records.
#include "acquisition/websocket/websocketdatareader.h"
#include "app/heaptuning.h"

#include <QProcess>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

#include <cstring>

namespace {

constexpr int channelCount = 8;
constexpr int spectrumChannel = 3;

QByteArray makeMessage()
{
    QByteArray message(WebSocketDataReader::spectrumMessageBytes, '\0');
    for (int i = 0; i < WebSocketDataReader::spectrumPoints; ++i) {
        const float power = -40.0f + float(i % 97) * 0.1f;
        quint32 bits;
        std::memcpy(&bits, &power, sizeof bits);
        qToBigEndian<quint32>(bits, message.data() + 4 + 4 * i);
    }
    return message;
}

void BM_SpectrumMessage(benchmark::State &state)
{
    QVector<int> ids;
    for (int k = 0; k < channelCount; ++k)
        ids.append(k + 1);
    const QByteArray message = makeMessage();
    double checksum = 0.0;
    for (auto _ : state) {
        const ChannelsVector channels
                = WebSocketDataReader::decodeSpectrum(message, ids, spectrumChannel);
        checksum += channels.at(spectrumChannel).points->at(20000)->value;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["messages/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NumpyReference(benchmark::State &state)
{
    double rate = 0.0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VARNEX_BENCH_DIR "/bench_websocketdatareader.py"),
                      QStringLiteral("2")});
        if (!python.waitForFinished(30000)) {
            state.SkipWithError("python3 with numpy does not run");
            return;
        }
        const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
        rate = words.value(1).toDouble();
    }
    if (rate <= 0.0)
        state.SkipWithError("no figure from bench_websocketdatareader.py (python3-numpy?)");
    state.counters["messages/s"] = rate;
}

} // namespace

BENCHMARK(BM_SpectrumMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumpyReference)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
