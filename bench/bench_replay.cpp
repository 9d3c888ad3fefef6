// The spectrum-replay emulator at its maximum rate ("delay" 0) feeding a
// whole acquisition (TestRestoringStaticDeviceBuilder: replay reader,
// inverter, finders, formulas, averaging) with 4 channels and 64 sensors
// (algorithm 3, linear formulas, averaging 1). Measured: spectra/s through
// to valuesReceived, process CPU time per spectrum, and the resident set
// after the first 1,000 and after 10,000 spectra (it must stay flat).
// Sets the replay delay in varnex.ini beside the executable (a file it made
// is removed after the run).
#include "acquisition/interrogator.h"
#include "acquisition/testrestoringstaticdevicebuilder.h"
#include "app/apppaths.h"
#include "app/heaptuning.h"
#include "app/metatypes.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// 4 channels of 16 sensors give the 64 sensors that run() checks for. Each of the 8 files holds
// 20001 points per channel.
constexpr int channelCount = 4;
constexpr int sensorsPerChannel = 16;
constexpr int points = 20001;
constexpr int files = 8;

// Sensor s sits at 1510 + 5s nm, and each channel adds 0.1 nm. For example, channel 2 sensor 3
// gives 1525.2 nm, and all centres fall between 1510 and 1585.1 nm.
double centreNm(int channel, int sensor)
{
    return 1510.0 + sensor * 5.0 + channel * 0.1;
}

// The value is written as a 4-byte little-endian float, whatever the host's byte order.
void appendFloat(QByteArray &bytes, double value)
{
    char le[4];
    qToLittleEndian<float>(float(value), le);
    bytes.append(le, 4);
}

// One recorded acquisition, peaks moved by `shiftNm`.
QByteArray binaryFile(double shiftNm)
{
    // The file layout is one byte holding the channel count, then 20001 wavelength floats, then
    // one block of 20001 level floats per channel. That makes 1 + 4 * 20001 * 5 = 400021 bytes.
    QByteArray bytes(1, char(channelCount));
    for (int i = 0; i < points; ++i)
        appendFloat(bytes, 1500.0 + i * 0.005);
    // With u measured in units of 0.2 nm, exp(-k u²) is 0.5 at u = ±0.5, so each peak has a full
    // width at half maximum of 0.2 nm.
    const double k = 4.0 * std::log(2.0);
    for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < points; ++i) {
            const double x = 1500.0 + i * 0.005;
            // A linear floor of 1e-5 gives -50 dB. At a peak centre 1e-2 is added, giving about
            // -20 dB.
            double linear = 1e-5;
            for (int s = 0; s < sensorsPerChannel; ++s) {
                const double u = (x - centreNm(c, s) - shiftNm) / 0.2;
                // Peaks more than 2 nm away are skipped. Centres are 5 nm apart, so at most one
                // peak contributes at any point.
                if (std::abs(u) < 10)
                    linear += 1e-2 * std::exp(-k * u * u);
            }
            appendFloat(bytes, 10.0 * std::log10(linear));
        }
    }
    return bytes;
}

// The count byte is skipped. For channel column c, the level sits at c * points + i because block
// 0 holds the wavelengths. Each row has five semicolon-separated values with 3 decimals.
QByteArray textFile(const QByteArray &binary)
{
    const auto *data = reinterpret_cast<const uchar *>(binary.constData()) + 1;
    QByteArray text = "wl;ch0;ch1;ch2;ch3\n";
    for (int i = 0; i < points; ++i) {
        text += QByteArray::number(qFromLittleEndian<float>(data + 4 * i), 'f', 3);
        for (int c = 1; c <= channelCount; ++c) {
            text += ';';
            text += QByteArray::number(qFromLittleEndian<float>(data + 4 * (c * points + i)), 'f',
                                       3);
        }
        text += '\n';
    }
    return text;
}

// User plus system time of the whole process, all threads included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is resident pages. For example, 25600 pages of 4096 bytes is 100 MiB.
// If the file can't be read or parsed, the result is 0.
double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * sysconf(_SC_PAGESIZE) / 1048576.0 : 0.0;
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The temporary directory holds the database and both spectrum folders and is removed when the
// Setup is destroyed. db points to a fixture owned by main.
struct Setup
{
    QTemporaryDir dir;
    ConfigFixture *db = nullptr;
    int version = 0;
};
// main sets this pointer only while the benchmarks run.
Setup *setup = nullptr;

void makeVersion(Setup &s)
{
    s.version = s.db->addVersion();
    const int device = s.db->addDevice(s.version, "Static", channelCount);
    const QVector<int> channels = s.db->intChannelIds(device);
    const int formula = s.db->addFormula("linear", {"k", "b"}, {}, "result = k*(WL - 1550) + b;");
    s.db->begin();
    for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < sensorsPerChannel; ++i) {
            ConfigFixture::Sensor sensor;
            sensor.name = QString("S%1.%2").arg(c).arg(i);
            sensor.intChannelId = channels.at(c);
            // Each window spans ±1 nm around the centre. The largest replay shift is 0.05 nm, so
            // every peak stays inside its window.
            sensor.bottom = centreNm(c, i) - 1.0;
            sensor.top = centreNm(c, i) + 1.0;
            sensor.formulaId = formula;
            const int id = s.db->addSensor(s.version, sensor);
            s.db->setCoefficient(id, "k", 1000.0);
            s.db->setCoefficient(id, "b", 5.0);
        }
    }
    s.db->commit();
}

void run(benchmark::State &state, const QString &subdir, int spectra)
{
    const QString path = setup->dir.filePath(subdir);
    double seconds = 0.0, cpu = 0.0, rssEarly = 0.0, rssLate = 0.0;
    int found = 0;
    for (auto _ : state) {
        DbConfigProvider provider(setup->version);
        // Anything other than 64 configured sensors means the version was not read as written.
        if (!provider.isValid() || provider.getConfigSensors().size() != 64) {
            state.SkipWithError("configuration not loaded");
            return;
        }
        auto *interrogator = new Interrogator;
        {
            TestRestoringStaticDeviceBuilder builder(&provider, path, true, 0.0);
            interrogator->createDevice(&builder, true);
        }
        int results = 0;
        auto start = std::chrono::steady_clock::now();
        double cpuStart = 0.0;
        // Timing starts at a tenth of the run: at 1000 of 10000 binary spectra and at 100 of 1000
        // text spectra.
        const int early = spectra / 10;
        QEventLoop loop;
        QObject::connect(
                interrogator, &Interrogator::valuesReceived, [&](const SensorDefVector &values) {
                    ++results;
                    if (results == early) {
                        // Timing starts once the heap and caches are warm.
                        start = std::chrono::steady_clock::now();
                        cpuStart = cpuSeconds();
                        rssEarly = residentMiB();
                    }
                    if (results == spectra) {
                        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now()
                                                                - start)
                                          .count();
                        cpu = cpuSeconds() - cpuStart;
                        rssLate = residentMiB();
                        // Only the last batch is checked: all 64 sensors must be valid in it.
                        found = int(std::count_if(values.begin(), values.end(),
                                                  [](const SensorDef &v) { return v.valid; }));
                        loop.quit();
                    }
                });
        // After ten minutes the loop quits anyway, and the check below then fails because results
        // < spectra.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        interrogator->start();
        loop.exec();
        interrogator->stop();
        delete interrogator;
        if (results < spectra || found != 64) {
            state.SkipWithError("results lost or sensors not found");
            return;
        }
    }
    // For example, 9000 timed spectra in 3 s give 3000 spectra/s. Only the last iteration's values
    // are kept, so each benchmark runs once.
    const int timed = spectra - spectra / 10;
    state.counters["spectra/s"] = timed / seconds;
    state.counters["cpu_ms/spectrum"] = 1000.0 * cpu / timed;
    state.counters["rss_MiB_at_10pct"] = rssEarly;
    state.counters["rss_MiB_at_end"] = rssLate;
    state.counters["peak_rss_MiB"] = peakMiB();
}

void BM_ReplayBinary(benchmark::State &state)
{
    run(state, "bin", 10000);
}

void BM_ReplayText(benchmark::State &state)
{
    run(state, "csv", 1000);
}

BENCHMARK(BM_ReplayBinary)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayText)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    // Info, debug and warning output is turned off so logging does not add to the time measured.
    QLoggingCategory::setFilterRules(
            QStringLiteral("*.info=false\n*.debug=false\n*.warning=false"));
    Setup data;
    ConfigFixture db(data.dir.filePath("bench.sqlite"));
    data.db = &db;
    makeVersion(data);
    ConfigFixture::openDefaultConnection(data.dir.filePath("bench.sqlite"));
    QDir(data.dir.path()).mkpath("bin");
    QDir(data.dir.path()).mkpath("csv");
    // The shift is 0.05 * sin(f): 0 nm for the first file and about 0.042 nm for the second. File
    // suffixes are f * 100 padded to three digits, from 000 to 700.
    for (int f = 0; f < files; ++f) {
        const QByteArray binary = binaryFile(0.05 * std::sin(f));
        const QString name = QString("r_2026-01-01_12-00-00.%1").arg(f * 100, 3, 10, QChar('0'));
        QFile bin(data.dir.filePath("bin/" + name + ".bin"));
        QFile csv(data.dir.filePath("csv/" + name + ".csv"));
        if (!bin.open(QIODevice::WriteOnly) || !csv.open(QIODevice::WriteOnly))
            return 1;
        bin.write(binary);
        csv.write(textFile(binary));
    }
    // Remembering whether the file existed lets the run delete it afterwards only if this run
    // created it.
    const bool hadSettings = QFile::exists(settingsFilePath());
    {
        // The scope ends before the benchmarks run, so the settings object writes the file when it
        // is destroyed.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue("/interrogator_emulation/delay", 0);
        settings.setValue("/interrogator_emulation/thinning", 1);
    }
    setup = &data;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The pointer is cleared before data goes out of scope at the end of main.
    setup = nullptr;
    if (!hadSettings)
        QFile::remove(settingsFilePath());
    ConfigFixture::closeDefaultConnection();
    return 0;
}
