// The log path under load: 8 producer threads x 250k messages through the
// installed message handler. Reported: producer latency per message (p50,
// p99, max) and the writer's throughput in lines per second.
#include "app/logfilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(logBench, "Bench")

void BM_LogPath(benchmark::State &state)
{
    const int producerCount = int(state.range(0));
    const int perProducer = int(state.range(1));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        QThread thread;
        LogFileWriter writer(QStringLiteral("Varnex"), qint64(1) << 40, {});
        writer.moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, &writer, &LogFileWriter::mainLoop);
        QObject::connect(&writer, &LogFileWriter::finished, &thread, &QThread::quit,
                         Qt::DirectConnection);
        thread.start();
        LogFileWriter::install(&writer);

        std::vector<std::vector<double>> latencies(producerCount);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> producers;
        for (int p = 0; p < producerCount; ++p) {
            producers.emplace_back([p, perProducer, &latencies] {
                std::vector<double> &mine = latencies[p];
                mine.reserve(perProducer);
                for (int i = 0; i < perProducer; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    qCWarning(logBench, "producer %d message %d value %f", p, i, i * 0.5);
                    const auto t1 = std::chrono::steady_clock::now();
                    mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                }
            });
        }
        for (std::thread &producer : producers)
            producer.join();
        const auto produced = std::chrono::steady_clock::now();
        writer.abort();
        thread.wait();
        LogFileWriter::uninstall();
        const auto written = std::chrono::steady_clock::now();

        std::vector<double> all;
        for (const auto &mine : latencies)
            all.insert(all.end(), mine.begin(), mine.end());
        std::sort(all.begin(), all.end());
        const double lines = double(producerCount) * perProducer;
        const double seconds = std::chrono::duration<double>(written - start).count();
        state.counters["p50_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["max_us"] = all.back();
        state.counters["produce_s"] = std::chrono::duration<double>(produced - start).count();
        state.counters["writer_lines_per_s"] = lines / seconds;
    }
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_LogPath)
        ->Args({8, 250000})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
