// The framework logger under bench_logfilewriter's load: 8 modules in 8 pool
// threads emit 250k `state` messages each, joined to a Logger as the kernel
// joins them (Logger::connectModule), and the Logger writes its file, first
// without and then with the 500-line log view (offscreen). LogFileWriter,
// fed the same texts from 8 threads through its message handler, runs
// beside them. Both keep a bounded queue, so in a storm that outruns them
// they drop messages and write the count. Reported: lines written per second
// and messages dropped (both read back from the files), the wake-ups of the
// logger's thread, producer latency per message (p50, p99, max) and the peak
// growth of the resident memory. BM_LoggerDirect appends in the logger's own
// thread, as the kernel and the modules of the main thread do: there every
// message is a batch of its own and reaches the file with a write of its own.
#include "bench/logfilewriterload.h"
#include "core/logger.h"
#include "core/loggerwidget.h"
#include "core/threadlauncher.h"
#include "core/zomifound.h"
#include "tests/peers/wakeupcounter.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(logBench, "Bench")

using Clock = std::chrono::steady_clock;

class BenchModule : public ZoMIFound
{
public:
    using ZoMIFound::ZoMIFound;
    void report(const QString &text) { emit state(text, Logger::WW); }
};

// `all` is sorted.
void report(benchmark::State &state, const std::vector<double> &all, const LogFileCount &file,
            double seconds, double residentPeakMb)
{
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    state.counters["written"] = double(file.lines);
    state.counters["lines_per_s"] = double(file.lines) / seconds;
    state.counters["dropped"] = double(file.dropped);
    state.counters["rss_peak_mb"] = residentPeakMb;
}

void BM_Logger(benchmark::State &state)
{
    const bool withView = state.range(0) != 0;
    const int producerCount = int(state.range(1));
    const int perProducer = int(state.range(2));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        std::vector<double> all;
        double seconds = 0;
        double residentPeakMb = 0;
        qint64 wakeUps = 0;
        {
            std::vector<std::unique_ptr<BenchModule>> modules;
            Logger logger;
            logger.setFile(QStringLiteral("./zo.log"));
            if (withView) {
                logger.createWidget(nullptr);
                logger.getWidget()->resize(800, 600);
                logger.getWidget()->show();
            }
            WakeUpCounter counter;
            logger.installEventFilter(&counter);
            ThreadLauncher launcher;
            for (int p = 0; p < producerCount; ++p) {
                modules.push_back(std::make_unique<BenchModule>(p));
                modules.back()->moveToThread(launcher.placeAt(p));
                logger.connectModule(modules.back().get());
            }

            std::vector<std::vector<double>> latencies(producerCount);
            for (auto &mine : latencies)
                mine.reserve(perProducer);
            std::atomic<int> producing{producerCount};
            ResidentPeak resident;
            const auto start = Clock::now();
            for (int p = 0; p < producerCount; ++p) {
                BenchModule *module = modules[p].get();
                QMetaObject::invokeMethod(module, [module, p, perProducer, &latencies, &producing] {
                    std::vector<double> &mine = latencies[p];
                    for (int i = 0; i < perProducer; ++i) {
                        const auto t0 = Clock::now();
                        module->report(QString::asprintf("producer %d message %d value %f", p, i,
                                                         i * 0.5));
                        const auto t1 = Clock::now();
                        mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    }
                    --producing;
                });
            }
            while (producing.load() > 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            // What the producers handed over last is delivered now; the view
            // inserts the last pass's lines in a posted call of its own.
            QCoreApplication::sendPostedEvents(&logger, QEvent::MetaCall);
            QCoreApplication::processEvents();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            residentPeakMb = resident.stop();
            wakeUps = counter.wakeUps;
            logger.removeEventFilter(&counter);
            for (const auto &mine : latencies)
                all.insert(all.end(), mine.begin(), mine.end());
        }
        std::sort(all.begin(), all.end());
        report(state, all, countLogLines(QStringLiteral("zo.log"), "(WW) "), seconds,
               residentPeakMb);
        state.counters["wake_ups"] = double(wakeUps);
        QFile::remove(QStringLiteral("zo.log"));
    }
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_Logger)
        ->ArgNames({"view", "threads", "per_thread"})
        ->Args({0, 8, 250000})
        ->Args({1, 8, 250000})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

void BM_LoggerDirect(benchmark::State &state)
{
    const int messages = int(state.range(0));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        std::vector<double> all;
        all.reserve(messages);
        double seconds = 0;
        {
            Logger logger;
            logger.setFile(QStringLiteral("./zo.log"));
            const auto start = Clock::now();
            for (int i = 0; i < messages; ++i) {
                const auto t0 = Clock::now();
                logger.append(QString::asprintf("direct message %d value %f", i, i * 0.5),
                              Logger::WW);
                all.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::sort(all.begin(), all.end());
        const LogFileCount file = countLogLines(QStringLiteral("zo.log"), "(WW) ");
        state.counters["p50_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["max_us"] = all.back();
        state.counters["written"] = double(file.lines);
        state.counters["lines_per_s"] = double(file.lines) / seconds;
        QFile::remove(QStringLiteral("zo.log"));
    }
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_LoggerDirect)
        ->ArgNames({"messages"})
        ->Args({200000})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

void BM_LogFileWriter(benchmark::State &state)
{
    const int producerCount = int(state.range(0));
    const int perProducer = int(state.range(1));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        const LogLoadResult load = runLogFileWriterLoad(producerCount, perProducer, &logBench);
        report(state, load.latenciesUs, load.file, load.writtenSeconds, load.residentPeakMb);
    }
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_LogFileWriter)
        ->ArgNames({"threads", "per_thread"})
        ->Args({8, 250000})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The log view is a real widget; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
