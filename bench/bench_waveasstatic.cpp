// Wave-as-static lines (40 peaks, 8 channels out) decoded per second by the
// reader, beside the Python decoder bench_waveasstatic.py on the same lines,
// run by this program. A device sends 1000 lines/s at most; the goal is 20
// times that.
#include "acquisition/dynamic/continuouswaveasstaticdatareader.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

namespace {

constexpr int channelCount = 8;
constexpr int peakCount = 40;
constexpr int selectedChannel = 2;
constexpr int lineCount = 256; // distinct lines, used in turn
constexpr int pythonRepeat = 40; // passes over the lines per Python run

QList<QByteArray> makeLines()
{
    QList<QByteArray> lines;
    for (int n = 0; n < lineCount; ++n) {
        QByteArray codes;
        QByteArrayList waves;
        for (int k = 0; k < peakCount; ++k) {
            codes += QByteArray::number((n * 37 + k * 101) % 4096, 16).rightJustified(3, '0');
            // The wavelengths lie 2 apart from 1510 and are shifted per line by (n % 17) * 0.0137
            // with four decimals; for n = 1, k = 0 this gives "1510.0137".
            waves += QByteArray::number(1510.0 + k * 2.0 + (n % 17) * 0.0137, 'f', 4);
        }
        lines.append("0:" + codes.toUpper() + ':' + waves.join(','));
    }
    return lines;
}

void BM_DecodeLines(benchmark::State &state)
{
    QVector<int> ids;
    for (int c = 0; c < channelCount; ++c)
        ids.append(c + 1);
    ContinuousWaveAsStaticDataReader reader(QHostAddress(QHostAddress::LocalHost), 1, 2, ids,
                                            ":ACQU:OSAT:CONT:STAR:CHAN:2", ":ACQU:STOP", 0.0,
                                            selectedChannel);
    double checksum = 0.0;
    QObject::connect(&reader, &DataReader::getRawSensors, [&](const ChannelsVector &channels) {
        checksum += channels.at(selectedChannel).points->at(peakCount - 1)->value;
    });
    const QList<QByteArray> lines = makeLines();
    int i = 0;
    // Each iteration decodes one line, cycling through the 256 in turn.
    for (auto _ : state) {
        reader.onNewData(lines.at(i));
        i = (i + 1) % lineCount;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["lines/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PythonDecoder(benchmark::State &state)
{
    QTemporaryFile file;
    if (!file.open())
        qFatal("no temporary file");
    for (const QByteArray &line : makeLines())
        file.write(line + '\n');
    // Flushed so the Python process reads all 256 lines, not a partly buffered file.
    file.flush();
    const QString script = QStringLiteral(VARNEX_BENCH_DIR "/bench_waveasstatic.py");
    qint64 decoded = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, file.fileName(), QString::number(channelCount),
                      QString::number(selectedChannel), QString::number(pythonRepeat)});
        // A run longer than two minutes or a nonzero exit ends the whole program.
        if (!python.waitForFinished(120000) || python.exitCode() != 0)
            qFatal("python decoder failed: %s", python.readAllStandardError().constData());
        // The script must print "seconds count"; the count must equal 256 * 40 = 10240 lines.
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2 || out[1].toInt() != lineCount * pythonRepeat)
            qFatal("unexpected python output");
        // The script's own timing becomes the iteration time, so process start-up is excluded.
        state.SetIterationTime(out[0].toDouble());
        decoded += out[1].toInt();
    }
    // As a rate, the decoded lines are divided by the summed manual times of the three runs.
    state.counters["lines/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

} // namespace

// Wall-clock, as the Python side measures.
BENCHMARK(BM_DecodeLines)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PythonDecoder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
