// The spectrum file viewer's loading of a 20001-row x 64-spectrum CSV file
// and the matching BIN file into point containers, side by side with
// numpy.loadtxt and numpy.fromfile on the same files (Debian's python3-numpy; timed
// inside Python, interpreter start-up excluded). Also the CSV export of the
// same 64 spectra.
#include "views/spectrumfilereader.h"
#include "views/tracefiles.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

namespace {

// The BIN file holds one count byte, then 65 rows of 20001 floats: the wavelengths, then one row
// per spectrum.
constexpr int spectrumCount = 64;
constexpr int pointCount = 20001;

// Every spectrum shares the keys 1500 + 0.005 i, from 1500 to 1600 at i = 20000. The values are
// -60 + 0.01 x ((7i + s) % 5000), so they lie between -60 and -10.01.
ChannelsVector makeSpectra()
{
    ChannelsVector spectra;
    for (int s = 0; s < spectrumCount; ++s) {
        ChannelSensors spectrum;
        spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
        QVector<QCPGraphData> points(pointCount);
        for (int i = 0; i < pointCount; ++i)
            points[i] = QCPGraphData(1500.0 + 0.005 * i, -60.0 + 0.01 * ((i * 7 + s) % 5000));
        spectrum.points->set(points, true);
        spectra.append(spectrum);
    }
    return spectra;
}

QString filePath(const char *name)
{
    // The names are fixed inside the system temporary directory, so each run overwrites the files
    // of the last one.
    return QDir::temp().absoluteFilePath(QString::fromLatin1(name));
}

// The files are written once per run: the CSV as the curve view exports
// it, the BIN in the spectrum recorder's layout.
void writeFiles()
{
    // The flag is set before writing, so the files are written at most once per process and a
    // failed write is not retried. Every benchmark then reads the same files.
    static bool written = false;
    if (written)
        return;
    written = true;
    const ChannelsVector spectra = makeSpectra();
    QStringList titles{QStringLiteral("WaveLength")};
    for (int s = 0; s < spectrumCount; ++s)
        titles << QStringLiteral("Channel %1").arg(s);
    SpectrumFiles::save(filePath("bench_spectra.csv"), true, [&](QIODevice &device) {
        SpectrumFiles::writeCsv(device, spectra, titles, SpectrumFiles::CsvOptions());
    });
    QFile bin(filePath("bench_spectra.bin"));
    if (!bin.open(QIODevice::WriteOnly))
        return;
    // 1 + 4 x 20001 x 65 = 5 200 261 bytes.
    QByteArray bytes(1 + 4 * pointCount * (spectrumCount + 1), '\0');
    bytes[0] = char(spectrumCount);
    auto put = [&bytes](int index, double value) {
        // The index counts floats after the count byte. Doubles are narrowed to float here.
        qToLittleEndian<float>(float(value), bytes.data() + 1 + 4 * index);
    };
    for (int i = 0; i < pointCount; ++i)
        put(i, spectra.at(0).points->at(i)->key);
    for (int s = 0; s < spectrumCount; ++s) {
        for (int i = 0; i < pointCount; ++i)
            put(pointCount * (s + 1) + i, spectra.at(s).points->at(i)->value);
    }
    bin.write(bytes);
}

void BM_ViewerCsv(benchmark::State &state)
{
    writeFiles();
    for (auto _ : state) {
        const SpectrumFileContent content = readCsvSpectra(filePath("bench_spectra.csv"));
        // Checked on every iteration, so a load that fails partway still marks the run.
        if (content.spectra.size() != spectrumCount)
            state.SkipWithError("the CSV file did not load");
        benchmark::DoNotOptimize(content.spectra.constData());
    }
}

void BM_ViewerBin(benchmark::State &state)
{
    writeFiles();
    for (auto _ : state) {
        const SpectrumFileContent content = readBinSpectra(filePath("bench_spectra.bin"));
        if (content.spectra.size() != spectrumCount)
            state.SkipWithError("the BIN file did not load");
        benchmark::DoNotOptimize(content.spectra.constData());
    }
}

// One load by numpy per iteration, its own elapsed time reported.
void runNumpy(benchmark::State &state, const QString &load)
{
    writeFiles();
    const QString script = QStringLiteral("import sys, time\nimport numpy as np\n"
                                          "t = time.perf_counter()\n")
            + load + QStringLiteral("\nprint(time.perf_counter() - t, a.shape)\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
        // A missing python3 or numpy skips only the numpy benchmarks.
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            state.SkipWithError("python3 with numpy did not run");
            return;
        }
        const QList<QByteArray> out = python.readAllStandardOutput().split(' ');
        // An empty output gives a time of 0.
        state.SetIterationTime(out.value(0).toDouble());
    }
}

void BM_NumpyLoadtxtCsv(benchmark::State &state)
{
    runNumpy(state,
             QStringLiteral("a = np.loadtxt('%1', delimiter=';', skiprows=1)")
                     .arg(filePath("bench_spectra.csv")));
}

void BM_NumpyFromfileBin(benchmark::State &state)
{
    runNumpy(state,
             QStringLiteral("a = np.fromfile('%1', dtype='<f4', offset=1).reshape(%2, %3)"
                            ".astype(np.float64)")
                     .arg(filePath("bench_spectra.bin"))
                     .arg(spectrumCount + 1)
                     .arg(pointCount));
}

void BM_CsvExport(benchmark::State &state)
{
    const ChannelsVector spectra = makeSpectra();
    QStringList titles{QStringLiteral("WaveLength")};
    for (int s = 0; s < spectrumCount; ++s)
        titles << QStringLiteral("Channel %1").arg(s);
    for (auto _ : state) {
        // The export goes to memory, so no disk time is counted.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SpectrumFiles::writeCsv(buffer, spectra, titles, SpectrumFiles::CsvOptions());
        benchmark::DoNotOptimize(buffer.data().size());
    }
}

} // namespace

BENCHMARK(BM_ViewerCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Five numpy loads, each timed inside Python.
BENCHMARK(BM_NumpyLoadtxtCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ViewerBin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Ten numpy loads, each timed inside Python.
BENCHMARK(BM_NumpyFromfileBin)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    // Created before Initialize, as the main function of the Tarsk reader benchmark does.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
