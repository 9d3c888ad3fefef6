#pragma once

// bench_logfilewriter's load, shared with the benchmarks that set other log
// paths beside it: producer threads send warnings through the installed
// LogFileWriter message handler until all are written.
#include "app/logfilewriter.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

struct LogLoadResult
{
    std::vector<double> latenciesUs; // one per message, sorted
    double produceSeconds = 0; // until the last producer is done
    double writtenSeconds = 0; // until the writer has written every line
};

inline LogLoadResult runLogFileWriterLoad(int producerCount, int perProducer,
                                          const QLoggingCategory &(*category)())
{
    using Clock = std::chrono::steady_clock;
    QThread thread;
    LogFileWriter writer(QStringLiteral("Varnex"), qint64(1) << 40, {});
    writer.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &writer, &LogFileWriter::mainLoop);
    QObject::connect(&writer, &LogFileWriter::finished, &thread, &QThread::quit,
                     Qt::DirectConnection);
    thread.start();
    LogFileWriter::install(&writer);

    std::vector<std::vector<double>> latencies(producerCount);
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int p = 0; p < producerCount; ++p) {
        producers.emplace_back([p, perProducer, category, &latencies] {
            std::vector<double> &mine = latencies[p];
            mine.reserve(perProducer);
            for (int i = 0; i < perProducer; ++i) {
                const auto t0 = Clock::now();
                qCWarning(category, "producer %d message %d value %f", p, i, i * 0.5);
                const auto t1 = Clock::now();
                mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });
    }
    for (std::thread &producer : producers)
        producer.join();
    const auto produced = Clock::now();
    writer.abort();
    thread.wait();
    LogFileWriter::uninstall();
    const auto written = Clock::now();

    LogLoadResult result;
    for (const auto &mine : latencies)
        result.latenciesUs.insert(result.latenciesUs.end(), mine.begin(), mine.end());
    std::sort(result.latenciesUs.begin(), result.latenciesUs.end());
    result.produceSeconds = std::chrono::duration<double>(produced - start).count();
    result.writtenSeconds = std::chrono::duration<double>(written - start).count();
    return result;
}
