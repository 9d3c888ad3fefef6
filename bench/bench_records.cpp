// Cost of handing one acquisition to many consumers through queued
// connections: 8 channels x 20001 points and 1000 sensors, 10 receivers in
// 3 threads. Reported per batch: process CPU time and heap allocations.
#include "app/channelsensors.h"
#include "app/metatypes.h"
#include "app/sensordef.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Every call to the replaced global operator new below adds one here, whatever thread makes it.
// The benchmarks read it before and after their loops, so only the total matters and relaxed
// ordering is enough.
std::atomic<long> allocationCount{0};

} // namespace

// Each allocation through the global scalar operator new is counted. A zero size is raised to 1 so
// malloc still returns a distinct pointer, and a null result throws std::bad_alloc as the standard
// operator does.
void *operator new(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both the unsized and the sized
// delete must release it with free.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// Each instance is moved to a worker thread and bumps the fixture's shared counter once per batch
// it handles.
class Receiver : public QObject
{
    Q_OBJECT

public:
    explicit Receiver(std::atomic<int> *done)
        : done(done)
    { }

public slots:
    // This runs in the receiver's thread through a queued connection. It reads the first point of
    // the first channel and the last record, so both vectors must be non-empty; the fixture
    // supplies 8 channels and 1000 records. The release increment pairs with the acquire load in
    // emitAndWait.
    void onBatch(const ChannelsVector &traces, const SensorDefVector &values)
    {
        // Touch what a consumer reads, without writing.
        double sum = traces.constFirst().points->constBegin()->value;
        sum += values.constLast().value;
        benchmark::DoNotOptimize(sum);
        done->fetch_add(1, std::memory_order_release);
    }

private:
    std::atomic<int> *done;
};

// A queued connection stores the signal's arguments in the event posted to each receiver, so one
// emit here produces ten such events.
class Sender : public QObject
{
    Q_OBJECT

signals:
    void batch(ChannelsVector traces, SensorDefVector values);
};

namespace {

struct Fixture
{
    // Receivers are spread over threads by r % threadCount, so with 10 receivers and 3 threads,
    // thread 0 gets 4 and threads 1 and 2 get 3 each.
    static constexpr int receiverCount = 10;
    static constexpr int threadCount = 3;

    Fixture()
    {
        traces.resize(8);
        for (ChannelSensors &channel : traces) {
            channel.points = QSharedPointer<QCPGraphDataContainer>::create();
            QVector<QCPGraphData> points(20001);
            for (int i = 0; i < points.size(); ++i)
                points[i] = QCPGraphData(1500.0 + i * 0.005, -40.0);
            // The keys are ascending, so passing alreadySorted as true lets QCustomPlot skip
            // sorting them.
            channel.points->set(points, true);
            channel.time = QDateTime::currentDateTime();
        }
        for (int i = 0; i < 1000; ++i) {
            ConfigSensor config;
            config.sensorId = i;
            config.name = QStringLiteral("S%1").arg(i);
            config.units = QStringLiteral("°C");
            SensorDef def(config);
            def.measureTime = QDateTime::currentDateTime();
            def.peakWavelength = 1550.0;
            values.append(def);
        }
        // The threads are started before any receiver is moved to them, so queued events are
        // processed as soon as they arrive.
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back(std::make_unique<QThread>());
            threads.back()->start();
        }
        for (int r = 0; r < receiverCount; ++r) {
            receivers.emplace_back(std::make_unique<Receiver>(&done));
            receivers.back()->moveToThread(threads[r % threadCount].get());
            QObject::connect(&sender, &Sender::batch, receivers.back().get(), &Receiver::onBatch,
                             Qt::QueuedConnection);
        }
    }

    // The threads are stopped and joined before the receivers are destroyed, so no slot can still
    // be running on a receiver while it is deleted.
    ~Fixture()
    {
        for (auto &thread : threads) {
            thread->quit();
            thread->wait();
        }
        receivers.clear();
    }

    // The counter must be reset before the emit; otherwise a count left over from the previous
    // batch would end the wait early. The wait spins with yields, so this thread's CPU time is
    // also counted in the process CPU time.
    void emitAndWait()
    {
        done.store(0, std::memory_order_relaxed);
        emit sender.batch(traces, values);
        while (done.load(std::memory_order_acquire) < receiverCount)
            QThread::yieldCurrentThread();
    }

    ChannelsVector traces;
    SensorDefVector values;
    Sender sender;
    std::atomic<int> done{0};
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<std::unique_ptr<Receiver>> receivers;
};

void BM_QueuedBatchToTenReceivers(benchmark::State &state)
{
    Fixture fixture;
    // This first batch sets up each worker thread's event queue, so that one-time cost is kept out
    // of the timing and the allocation count.
    fixture.emitAndWait(); // warm up the event queues
    const long allocationsBefore = allocationCount.load();
    for (auto _ : state)
        fixture.emitAndWait();
    // For example, 5000 allocations over 100 iterations give 50 allocs/batch.
    state.counters["allocs/batch"] = benchmark::Counter(
            double(allocationCount.load() - allocationsBefore) / double(state.iterations()));
}
// Process CPU time adds up all threads, receivers included, while UseRealTime makes wall-clock
// time the main figure.
BENCHMARK(BM_QueuedBatchToTenReceivers)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

// The baseline that sharing avoids: every receiver getting its own copy of
// the points and the records.
void BM_DeepCopyPerReceiver(benchmark::State &state)
{
    Fixture fixture;
    const long allocationsBefore = allocationCount.load();
    for (auto _ : state) {
        for (int r = 0; r < Fixture::receiverCount; ++r) {
            ChannelsVector traces = fixture.traces;
            for (ChannelSensors &channel : traces)
                channel.points = QSharedPointer<QCPGraphDataContainer>::create(*channel.points);
            SensorDefVector values = fixture.values;
            // detach() makes this copy stop sharing the fixture's record buffer, so it holds its
            // own records.
            values.detach();
            // These calls keep the compiler from removing copies that are never read.
            benchmark::DoNotOptimize(traces.data());
            benchmark::DoNotOptimize(values.data());
        }
    }
    state.counters["allocs/batch"] = benchmark::Counter(
            double(allocationCount.load() - allocationsBefore) / double(state.iterations()));
}
BENCHMARK(BM_DeepCopyPerReceiver)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The application object is created before the fixture's threads and objects, and the argument
    // types are registered, before any benchmark runs.
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_records.moc"
