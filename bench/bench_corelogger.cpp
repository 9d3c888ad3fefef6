// The framework logger under bench_logfilewriter's load: 8 modules in 8 pool
// threads emit 250k `state` messages each, queued into a Logger that writes
// its file, first without and then with the 500-line log view (offscreen).
// LogFileWriter, fed the same texts from 8 threads through its message
// handler, runs beside them. Reported: lines per second, producer latency
// per message (p50, p99, max) and, for the Logger, the peak of messages
// posted but not yet delivered to it.
#include "bench/logfilewriterload.h"
#include "core/logger.h"
#include "core/loggerwidget.h"
#include "core/threadlauncher.h"
#include "core/zomifound.h"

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

// Counts the queued calls delivered to the logger, in the logger's thread,
// and keeps the peak of those produced but not yet delivered.
class DeliveryCounter : public QObject
{
public:
    explicit DeliveryCounter(const std::atomic<qint64> &produced)
        : produced(produced)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall) {
            ++delivered;
            peakWaiting
                    = std::max(peakWaiting, produced.load(std::memory_order_relaxed) - delivered);
        }
        return false;
    }
    const std::atomic<qint64> &produced;
    qint64 delivered = 0;
    qint64 peakWaiting = 0;
};

// `all` is sorted.
void reportLatencies(benchmark::State &state, const std::vector<double> &all, double lines,
                     double seconds)
{
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    state.counters["lines_per_s"] = lines / seconds;
}

void BM_Logger(benchmark::State &state)
{
    const bool withView = state.range(0) != 0;
    const int producerCount = int(state.range(1));
    const int perProducer = int(state.range(2));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        std::vector<std::unique_ptr<BenchModule>> modules;
        Logger logger;
        logger.setFile(QStringLiteral("./zo.log"));
        if (withView) {
            logger.createWidget(nullptr);
            logger.getWidget()->resize(800, 600);
            logger.getWidget()->show();
        }
        std::atomic<qint64> produced{0};
        DeliveryCounter counter(produced);
        logger.installEventFilter(&counter);
        ThreadLauncher launcher;
        for (int p = 0; p < producerCount; ++p) {
            modules.push_back(std::make_unique<BenchModule>(p));
            modules.back()->moveToThread(launcher.placeAt(p));
            QObject::connect(modules.back().get(), &ZoMIFound::state, &logger, &Logger::append);
        }

        std::vector<std::vector<double>> latencies(producerCount);
        const auto start = Clock::now();
        for (int p = 0; p < producerCount; ++p) {
            BenchModule *module = modules[p].get();
            QMetaObject::invokeMethod(module, [module, p, perProducer, &latencies, &produced] {
                std::vector<double> &mine = latencies[p];
                mine.reserve(perProducer);
                for (int i = 0; i < perProducer; ++i) {
                    const auto t0 = Clock::now();
                    produced.fetch_add(1, std::memory_order_relaxed);
                    module->report(
                            QString::asprintf("producer %d message %d value %f", p, i, i * 0.5));
                    const auto t1 = Clock::now();
                    mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                }
            });
        }
        const qint64 total = qint64(producerCount) * perProducer;
        while (counter.delivered < total)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The view inserts the last pass's lines in a posted call.
        QCoreApplication::processEvents();
        const auto written = Clock::now();

        std::vector<double> all;
        for (const auto &mine : latencies)
            all.insert(all.end(), mine.begin(), mine.end());
        std::sort(all.begin(), all.end());
        reportLatencies(state, all, double(total),
                        std::chrono::duration<double>(written - start).count());
        state.counters["peak_waiting"] = double(counter.peakWaiting);
        logger.removeEventFilter(&counter);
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

void BM_LogFileWriter(benchmark::State &state)
{
    const int producerCount = int(state.range(0));
    const int perProducer = int(state.range(1));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        LogLoadResult load = runLogFileWriterLoad(producerCount, perProducer, &logBench);
        reportLatencies(state, load.latenciesUs, double(producerCount) * perProducer,
                        load.writtenSeconds);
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
