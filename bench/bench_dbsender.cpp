// The external-database sender against a throw-away PostgreSQL cluster
// (tests/peers/pgcluster.sh, started here unless VARNEX_PG_INFO names a
// running one): 1000 sensors at 10 Hz, 60 s of results, written flat out and
// in real time (also across a server stop and restart), beside psql's \copy
// of the same rows: psql streams one CSV file of them through the same COPY
// protocol, the fastest way a client loads them.
//
// rows_per_s: rows written per second of wall time. lag_*_ms: how long after
// a result was made (its time) its row was in the database, from the
// server's clock_timestamp() of each row; batching holds a result for just
// under one interval. lost: rows that never arrived.

#include "acquisition/dbdatasender.h"

#include "tests/peers/pgcluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int sensorCount = 1000;
constexpr int periodMs = 100; // 10 Hz
constexpr int vectorCount = 60 * 1000 / periodMs; // 60 s of results
constexpr quint64 intervalMs = 1000; // the sender's default
constexpr qint64 rowCount = qint64(sensorCount) * vectorCount;

PgCluster *cluster = nullptr;

QStringList sensorNames()
{
    QStringList names;
    for (int k = 0; k < sensorCount; ++k)
        names << QStringLiteral("FBG-%1").arg(k, 4, 10, QLatin1Char('0'));
    return names;
}

SensorDefVector results(int index, const QDateTime &time)
{
    SensorDefVector vector(sensorCount);
    for (int k = 0; k < sensorCount; ++k) {
        SensorDef &sensor = vector[k];
        sensor.wavelength = 1520.0 + k * 0.04 + index * 1e-6;
        sensor.power = -20.0 - k * 0.001;
        sensor.value = 20.0 + k * 0.01 + index * 1e-4;
        sensor.measureTime = time;
    }
    // Every tenth result one sensor is lost: a NULL value among the rows.
    if (index % 10 == 0)
        vector[index % sensorCount].wavelength = vector[index % sensorCount].errorValue;
    return vector;
}

std::unique_ptr<DbDataSender> makeSender()
{
    return std::make_unique<DbDataSender>(
            cluster->database(), cluster->host(), cluster->portNumber(), cluster->user(),
            cluster->password(), sensorNames(), QStringList(), intervalMs);
}

// Empty tables with the sensors registered, as after the first start of a
// plant: a run then only looks its sensors up.
bool prepareTables(benchmark::State &state)
{
    if (!cluster->resetTables()) {
        state.SkipWithError("could not reset the tables");
        return false;
    }
    auto sender = makeSender();
    sender->start();
    sender.reset();
    cluster->psql(QStringLiteral("TRUNCATE sensorsdata"));
    if (cluster->psql(QStringLiteral("SELECT count(*) FROM sensorsinfo")).toInt() != sensorCount) {
        state.SkipWithError("the sensors were not registered");
        return false;
    }
    return true;
}

void reportRows(benchmark::State &state, double seconds, bool withLag)
{
    const qint64 written
            = cluster->psql(QStringLiteral("SELECT count(*) FROM sensorsdata")).toLongLong();
    state.counters["rows"] = double(written);
    state.counters["lost"] = double(rowCount - written);
    state.counters["rows_per_s"] = double(written) / seconds;
    if (!withLag)
        return;
    const QStringList lag
            = cluster->psql(QStringLiteral(
                                    "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY d), "
                                    "percentile_cont(0.99) WITHIN GROUP (ORDER BY d), max(d) FROM "
                                    "(SELECT extract(epoch FROM written - meastime) * 1000 AS d "
                                    "FROM sensorsdata) AS lags"))
                      .split(QLatin1Char('|'));
    if (lag.size() == 3) {
        state.counters["lag_p50_ms"] = lag.at(0).toDouble();
        state.counters["lag_p99_ms"] = lag.at(1).toDouble();
        state.counters["lag_max_ms"] = lag.at(2).toDouble();
    }
}

// All 60 s of results pushed as fast as the sender takes them (their times
// spaced 100 ms, ending now), then the sender drained by its destructor.
void BM_SenderFlatOut(benchmark::State &state)
{
    for (auto _ : state) {
        if (!prepareTables(state))
            return;
        const QDateTime end = QDateTime::currentDateTime();
        std::vector<SensorDefVector> all;
        all.reserve(vectorCount);
        for (int v = 0; v < vectorCount; ++v)
            all.push_back(results(v, end.addMSecs(qint64(v - vectorCount) * periodMs)));

        QElapsedTimer timer;
        timer.start();
        auto sender = makeSender();
        sender->start();
        for (const SensorDefVector &vector : all)
            sender->push(vector);
        sender.reset();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        reportRows(state, seconds, false);
    }
}

// One result every 100 ms for 60 s, as a running acquisition gives them. With
// an argument, the server stops 20 s into the run and starts again that many
// seconds later: every row must still arrive.
void BM_SenderRealTime(benchmark::State &state)
{
    const int outageMs = int(state.range(0)) * 1000;
    for (auto _ : state) {
        if (!prepareTables(state))
            return;
        auto sender = makeSender();
        sender->start();
        QElapsedTimer timer;
        timer.start();
        int pushed = 0;
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        // pg_ctl takes a while: it runs beside the pushing loop.
        std::thread outage;
        bool serverBack = true;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // The result is made now, however late the timer fires.
            sender->push(results(pushed, QDateTime::currentDateTime()));
            if (outageMs > 0 && pushed == 20 * 1000 / periodMs) {
                outage = std::thread([&serverBack, outageMs] {
                    serverBack = cluster->pauseServer()
                            && (std::this_thread::sleep_for(std::chrono::milliseconds(outageMs)),
                                cluster->resumeServer());
                });
            }
            if (++pushed == vectorCount)
                loop.quit();
        });
        tick.start(periodMs);
        loop.exec();
        if (outage.joinable())
            outage.join();
        if (!serverBack)
            state.SkipWithError("could not stop and start the server");
        sender.reset();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        reportRows(state, seconds, true);
    }
}

// The same rows through psql's \copy in one run: the floor for bulk loading.
void BM_PsqlCopy(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    {
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("could not write the rows file");
            return;
        }
        QTextStream out(&file);
        const QDateTime end = QDateTime::currentDateTime();
        for (int v = 0; v < vectorCount; ++v) {
            const SensorDefVector vector
                    = results(v, end.addMSecs(qint64(v - vectorCount) * periodMs));
            const QString time = vector.first().measureTime.toString(
                    QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            for (int k = 0; k < sensorCount; ++k) {
                const SensorDef &s = vector.at(k);
                out << time << ',' << k + 1 << ',' << QString::number(s.wavelength, 'g', 16) << ','
                    << QString::number(s.power, 'g', 16) << ','
                    << (s.wavelength == s.errorValue ? QString()
                                                     : QString::number(s.value, 'g', 16))
                    << '\n';
            }
        }
    }
    for (auto _ : state) {
        if (!prepareTables(state))
            return;
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        cluster->psql(QStringLiteral("\\copy sensorsdata (meastime, idsensor, wavelength, "
                                     "power, engvalue) FROM '%1' WITH (FORMAT csv)")
                              .arg(csv),
                      &ok);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok)
            state.SkipWithError("\\copy failed");
        state.SetIterationTime(seconds);
        reportRows(state, seconds, false);
    }
}

} // namespace

BENCHMARK(BM_SenderFlatOut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SenderRealTime)
        ->Arg(0)
        ->Arg(10)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each write's success line is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("DbDataSender.info=false"));
    // The info file must outlive the cluster: stopping reads it.
    QTemporaryDir infoDir;
    PgCluster peer;
    if (!peer.isValid() && !peer.start(infoDir.filePath(QStringLiteral("pgcluster.env")))) {
        fprintf(stderr, "could not start the PostgreSQL cluster\n");
        return 1;
    }
    cluster = &peer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
