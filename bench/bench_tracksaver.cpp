// The track recorder through its real worker thread: 1000 sensors with the
// five columns each (wavelength, power, value and the two optical ones),
// paced at 100 Hz for 60 s and then flat out (a burst of vectors pushed
// back to back); rows written per second, vectors lost, the pushData
// latency (p99) and the longest queue. Beside it a plain C loop writing the
// same rows with fprintf("%.10g").
#include "modules/tracksaver/tracksaver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int sensorCount = 1000;
// Vectors with times of their own; pushes cycle through them, so the
// caller's copies are shared as an acquisition's are.
constexpr int distinctVectors = 64;
const QDateTime baseTime(QDate(2024, 1, 2), QTime(3, 4, 5));

SensorDefVector makeVector(int index)
{
    SensorDefVector sensors;
    sensors.reserve(sensorCount);
    for (int i = 0; i < sensorCount; ++i) {
        SensorDef s;
        s.sensorId = i + 1;
        s.name = QStringLiteral("S%1").arg(i + 1);
        s.serialNum = QStringLiteral("SN-%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        s.intChannelNumber = i % 16;
        s.averagePeriod = 5;
        s.wavelength = 1510.0 + 0.0612345678 * i + 1e-4 * index;
        s.power = -20.0 - 0.0123456789 * (i % 97);
        s.value = 21.5 + 0.333333333 * (i % 41) - 0.01 * index;
        s.peakPower = s.power;
        s.leftHalfWavelength = s.wavelength - 0.1;
        s.rightHalfWavelength = s.wavelength + 0.1234;
        s.leftLobePower = s.power - 25.25;
        s.rightLobePower = s.power - 24.75;
        s.measureTime = baseTime.addMSecs(10 * index);
        sensors.append(s);
    }
    return sensors;
}

const QVector<SensorDefVector> &vectors()
{
    static const QVector<SensorDefVector> all = [] {
        QVector<SensorDefVector> result;
        for (int i = 0; i < distinctVectors; ++i)
            result.append(makeVector(i));
        return result;
    }();
    return all;
}

// Rows (lines after each file's header) in the directory's files.
qint64 rowsIn(const QString &directory)
{
    qint64 rows = 0;
    for (const QFileInfo &info : QDir(directory).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        qint64 lines = 0;
        QByteArray chunk;
        while (!(chunk = file.read(1 << 20)).isEmpty())
            lines += chunk.count('\n');
        rows += std::max<qint64>(0, lines - 1);
    }
    return rows;
}

// Pushes `count` vectors, one every `periodUs` (0: back to back), into a
// recorder on its own thread, then aborts and waits until everything
// queued is written.
void runRecorder(benchmark::State &state, int periodUs, int count)
{
    QTemporaryDir dir;
    using namespace TrackSaverKeys;
    setValue(directory, dir.path());
    setValue(delimiter, QStringLiteral(";"));
    setValue(saveWavelength, true);
    setValue(savePower, true);
    setValue(saveValue, true);
    setValue(saveAdditional, true);
    setValue(skipRate, 1);
    setValue(useTimeInterval, false);
    vectors();

    for (auto _ : state) {
        TrackSaver saver;
        saver.restoreSettings();
        QThread worker;
        saver.moveToThread(&worker);
        QObject::connect(&worker, &QThread::started, &saver, &TrackSaver::mainLoop);
        QObject::connect(&saver, &TrackSaver::finished, &worker, &QThread::quit,
                         Qt::DirectConnection);
        int failures = 0; // counted in the worker thread, read after it ended
        QObject::connect(
                &saver, &VarnModule::userLogMessage, &saver,
                [&failures](const QString &, USR_LOG_LEVEL) { ++failures; }, Qt::DirectConnection);
        worker.start();
        saver.setWorking(true);

        std::vector<double> latenciesUs;
        latenciesUs.reserve(size_t(count));
        int queuePeak = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start;
        for (int pushed = 0; pushed < count; ++pushed) {
            if (periodUs > 0) {
                std::this_thread::sleep_until(next);
                next += std::chrono::microseconds(periodUs);
            }
            const SensorDefVector &data = vectors().at(pushed % distinctVectors);
            const Clock::time_point before = Clock::now();
            saver.pushData(data);
            latenciesUs.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            queuePeak = std::max(queuePeak, saver.queuedCount());
        }
        saver.abort();
        worker.wait();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);

        const qint64 rows = rowsIn(dir.path());
        std::sort(latenciesUs.begin(), latenciesUs.end());
        state.counters["pushed"] = count;
        state.counters["rows"] = double(rows);
        state.counters["lost"] = double(count - rows);
        state.counters["failures"] = failures;
        state.counters["rows/s"] = double(rows) / elapsed;
        state.counters["queue_peak"] = queuePeak;
        state.counters["push_p50_us"] = latenciesUs.at(latenciesUs.size() / 2);
        state.counters["push_p99_us"] = latenciesUs.at(latenciesUs.size() * 99 / 100);
        state.counters["push_max_us"] = latenciesUs.back();
    }
}

void BM_TrackSaverPaced100Hz(benchmark::State &state)
{
    runRecorder(state, 10000, int(state.range(0)) * 100);
}

void BM_TrackSaverFlatOut(benchmark::State &state)
{
    runRecorder(state, 0, int(state.range(0)));
}

// The same rows by a plain C loop: the time, then each number with
// fprintf("%.10g") behind the delimiter, into one buffered file.
void BM_FprintfRows(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("rows.csv")));
    std::FILE *file = std::fopen(path.constData(), "w");
    int index = 0;
    for (auto _ : state) {
        const SensorDefVector &data = vectors().at(index++ % distinctVectors);
        std::fputs(data.constFirst()
                           .measureTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
                           .toLatin1()
                           .constData(),
                   file);
        for (const SensorDef &s : data) {
            const double left = s.leftHalfWavelength.toDouble();
            const double width = s.rightHalfWavelength.toDouble() - left;
            const double slsr = s.peakPower.toDouble()
                    - std::max(s.leftLobePower.toDouble(), s.rightLobePower.toDouble());
            std::fprintf(file, ";%.10g;%.10g;%.10g;%.10g;%.10g", s.wavelength, s.power, s.value,
                         width, slsr);
        }
        std::fputc('\n', file);
        // Rewound now and then, so the file stays small; the rows were written.
        if (index % 1000 == 0)
            std::rewind(file);
    }
    std::fclose(file);
    state.counters["rows/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Argument: seconds at 100 Hz; vectors of the burst.
BENCHMARK(BM_TrackSaverPaced100Hz)
        ->Arg(60)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
BENCHMARK(BM_TrackSaverFlatOut)
        ->Arg(5000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
BENCHMARK(BM_FprintfRows)->MinTime(5.0)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // AppSettings keeps its file beside the program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
