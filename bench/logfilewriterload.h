#pragma once

// bench_logfilewriter's load, shared with the benchmarks that set other log
// paths beside it: producer threads send warnings through the installed
// LogFileWriter message handler until all are written. Also the measures
// both report: the peak growth of the resident memory during a run, and the
// lines a log file holds against those it says were dropped.
#include "app/logfilewriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// Samples the process's resident set every few milliseconds in a thread of
// its own and keeps the peak above the resident set at its start.
class ResidentPeak
{
public:
    ResidentPeak()
        : start(resident())
        , sampler([this] {
            while (!done.load()) {
                peak = std::max(peak, resident());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    { }
    ~ResidentPeak() { stop(); }

    // Megabytes above the start.
    double stop()
    {
        if (sampler.joinable()) {
            done = true;
            sampler.join();
        }
        return double(std::max<qint64>(peak - start, 0)) / (1024 * 1024);
    }

private:
    static qint64 resident()
    {
        long pages = 0;
        long residentPages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2)
                residentPages = 0;
            std::fclose(statm);
        }
        return qint64(residentPages) * sysconf(_SC_PAGESIZE);
    }

    qint64 start;
    qint64 peak = 0;
    std::atomic<bool> done{false};
    std::thread sampler;
};

// Over the files in the working directory whose names match `pattern`: the
// lines that contain `marker` and the sum of the counts of the lines that say
// "N messages dropped".
struct LogFileCount
{
    qint64 lines = 0;
    qint64 dropped = 0;
};

inline LogFileCount countLogLines(const QString &pattern, const QByteArray &marker)
{
    static const QRegularExpression droppedLine(QStringLiteral("(\\d+) messages dropped"));
    LogFileCount count;
    for (const QString &name : QDir::current().entryList({pattern}, QDir::Files)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Line by line: the file is far larger than the logs' own memory.
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.contains(marker)) {
                ++count.lines;
                continue;
            }
            const auto match = droppedLine.match(QString::fromUtf8(line));
            if (match.hasMatch())
                count.dropped += match.captured(1).toLongLong();
        }
    }
    return count;
}

struct LogLoadResult
{
    std::vector<double> latenciesUs; // one per message, sorted
    double produceSeconds = 0; // until the last producer is done
    double writtenSeconds = 0; // until the writer has written every line
    double residentPeakMb = 0; // peak growth of the resident memory
    LogFileCount file; // what the log files hold afterwards
};

inline LogLoadResult runLogFileWriterLoad(int producerCount, int perProducer,
                                          const QLoggingCategory &(*category)())
{
    using Clock = std::chrono::steady_clock;
    QThread thread;
    LogFileWriter writer(QStringLiteral("Varnex"), qint64(1) << 40, {});
    writer.startIn(&thread);
    LogFileWriter::install(&writer);

    std::vector<std::vector<double>> latencies(producerCount);
    for (auto &mine : latencies)
        mine.reserve(perProducer);
    ResidentPeak resident;
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int p = 0; p < producerCount; ++p) {
        producers.emplace_back([p, perProducer, category, &latencies] {
            std::vector<double> &mine = latencies[p];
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
    result.residentPeakMb = resident.stop();
    for (const auto &mine : latencies)
        result.latenciesUs.insert(result.latenciesUs.end(), mine.begin(), mine.end());
    std::sort(result.latenciesUs.begin(), result.latenciesUs.end());
    result.produceSeconds = std::chrono::duration<double>(produced - start).count();
    result.writtenSeconds = std::chrono::duration<double>(written - start).count();
    result.file = countLogLines(QStringLiteral("Varnex_*.log"),
                                "\tWRN\t" + QByteArray(category().categoryName()) + "\t");
    return result;
}
