// The log path under load: 8 producer threads x 250k messages through the
// installed message handler. Reported: producer latency per message (p50,
// p99, max), the writer's throughput in lines written per second, the
// messages its bounded queue dropped (both read back from the file) and the
// peak growth of the resident memory.
#include "bench/logfilewriterload.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

Q_LOGGING_CATEGORY(logBench, "Bench")

void BM_LogPath(benchmark::State &state)
{
    const int producerCount = int(state.range(0));
    const int perProducer = int(state.range(1));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    for (auto _ : state) {
        const LogLoadResult load = runLogFileWriterLoad(producerCount, perProducer, &logBench);
        const std::vector<double> &all = load.latenciesUs;
        state.counters["p50_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["max_us"] = all.back();
        state.counters["produce_s"] = load.produceSeconds;
        state.counters["written"] = double(load.file.lines);
        state.counters["writer_lines_per_s"] = double(load.file.lines) / load.writtenSeconds;
        state.counters["dropped"] = double(load.file.dropped);
        state.counters["rss_peak_mb"] = load.residentPeakMb;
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
