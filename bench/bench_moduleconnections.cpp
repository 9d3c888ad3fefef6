// Two extended modules in two pool threads, wired by a system configuration
// through the kernel's connection lines: a concurrent stream propagator
// ("out" to "in") and a concurrent feedback propagator ("ask" to "serve").
// Streams: messages/s and bytes/s of send (64 B, 4 KiB, 160 KiB) and
// sendList (20 001 doubles) from the sender's thread until the receiver has
// taken them all; "copies" counts deliveries whose payload is not the sent
// one. Round trips: read(16) from the sender's thread, per call latency.
// Beside each, the plain baseline between the same two threads:
// QMetaObject::invokeMethod queued for streams, blocking queued for the
// round trip.
#include "core/propagator.h"
#include "core/threadlauncher.h"
#include "core/zokernel.h"
#include "core/zomiextended.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int streamBatch = 20000; // messages per iteration
constexpr int listValues = 20001;
constexpr int roundTrips = 20000; // per iteration

class BenchSender : public ZoMIExtended
{
    Q_OBJECT

public:
    explicit BenchSender(int id)
        : ZoMIExtended(id)
    {
        pgStream.table.insert(QStringLiteral("out"), nullptr);
        pgFeedback.table.insert(QStringLiteral("ask"), nullptr);
    }
};

// Counts what arrives, in its own thread; remembers whether each payload is
// the very one the sender holds.
class BenchReceiver : public ZoMIExtended
{
    Q_OBJECT

public:
    explicit BenchReceiver(int id)
        : ZoMIExtended(id)
    {
        pgStream.table.insert(QStringLiteral("in"), nullptr);
        pgFeedback.table.insert(QStringLiteral("serve"), nullptr);
    }

    void listen()
    {
        PropagatorStream *in = pgStream.value(QStringLiteral("in"));
        connect(in, &PropagatorStream::trySend, this, &BenchReceiver::takeBytes);
        connect(in, &PropagatorStream::trySendList, this, &BenchReceiver::takeList);
        PropagatorFeedback *serve = pgFeedback.value(QStringLiteral("serve"));
        connect(serve, &PropagatorFeedback::tryRead, this,
                [serve, this](qint64 maxSize) { serve->readReturn(answer.left(int(maxSize))); });
    }

    std::atomic<int> received{0};
    std::atomic<int> copies{0};
    const char *expectedBytes = nullptr; // set while no delivery is pending
    const QVariant *expectedList = nullptr;
    const QByteArray answer = QByteArray(16, 'a');

public slots:
    void takeBytes(const QByteArray &bytes)
    {
        if (bytes.constData() != expectedBytes)
            ++copies;
        received.fetch_add(1, std::memory_order_release);
    }
    void takeList(const QVariantList &list)
    {
        if (&list.first() != expectedList)
            ++copies;
        received.fetch_add(1, std::memory_order_release);
    }
    QByteArray read(qint64 maxSize) { return answer.left(int(maxSize)); }
};

// The kernel with the two modules in pool threads 0 and 1, wired by the
// configuration's connection lines.
struct WiredPair
{
    WiredPair()
    {
        const QString config = dir.filePath(QStringLiteral("system.ini"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write("[mainwindow]\nloggerlevel=0\n[connections]\n"
                       "1=\"id_0;out;id_1;in\"\n2=\"id_0;ask;id_1;serve;feedback\"\n");
        file.close();
        kernel.setOptionsFileName(config);
        sender = new BenchSender(0);
        receiver = new BenchReceiver(1);
        sender->moveToThread(kernel.threadLauncher->placeAt(0));
        receiver->moveToThread(kernel.threadLauncher->placeAt(1));
        kernel.modules = {{sender, nullptr, 1}, {receiver, nullptr, 1}};
        kernel.makeConnections();
        receiver->listen();
    }

    // Runs f in the sender's thread, then waits until the receiver has
    // taken `expected` deliveries in all.
    template<typename F>
    void sendAndWait(F f, int expected)
    {
        QMetaObject::invokeMethod(sender, f, Qt::BlockingQueuedConnection);
        while (receiver->received.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
    }

    QTemporaryDir dir;
    ZoKernel kernel;
    BenchSender *sender = nullptr; // deleted by the kernel
    BenchReceiver *receiver = nullptr;
};

// range(0): payload bytes, 0 for the list; range(1): 1 through the
// propagator, 0 plain invokeMethod.
void BM_Stream(benchmark::State &state)
{
    const int size = int(state.range(0));
    const bool propagated = state.range(1) != 0;
    WiredPair pair;
    BenchReceiver *receiver = pair.receiver;
    PropagatorStream *out = pair.sender->pgStream.value(QStringLiteral("out"));
    const QByteArray bytes(size, 'x');
    QVariantList list;
    for (int i = 0; i < listValues; ++i)
        list.append(i * 0.5);
    receiver->expectedBytes = bytes.constData();
    receiver->expectedList = &list.first();

    int expected = 0;
    for (auto _ : state) {
        expected += streamBatch;
        pair.sendAndWait(
                [&] {
                    for (int i = 0; i < streamBatch; ++i) {
                        if (propagated && size > 0)
                            out->send(bytes);
                        else if (propagated)
                            out->sendList(list);
                        else if (size > 0)
                            QMetaObject::invokeMethod(receiver, "takeBytes", Qt::QueuedConnection,
                                                      Q_ARG(QByteArray, bytes));
                        else
                            QMetaObject::invokeMethod(receiver, "takeList", Qt::QueuedConnection,
                                                      Q_ARG(QVariantList, list));
                    }
                },
                expected);
    }
    const int64_t messages = int64_t(state.iterations()) * streamBatch;
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(messages * (size > 0 ? size : listValues * int64_t(sizeof(double))));
    state.counters["copies"] = receiver->copies.load();
}
BENCHMARK(BM_Stream)
        ->ArgNames({"bytes", "propagator"})
        ->ArgsProduct({{64, 4096, 163840, 0}, {0, 1}})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

// range(0): 1 read through the feedback propagator, 0 plain blocking
// invokeMethod.
void BM_RoundTrip(benchmark::State &state)
{
    const bool propagated = state.range(0) != 0;
    WiredPair pair;
    BenchReceiver *receiver = pair.receiver;
    PropagatorFeedback *ask = pair.sender->pgFeedback.value(QStringLiteral("ask"));
    std::vector<double> latencies;
    latencies.reserve(size_t(roundTrips) * 64);
    bool answered = true;

    for (auto _ : state) {
        QMetaObject::invokeMethod(
                pair.sender,
                [&] {
                    for (int i = 0; i < roundTrips; ++i) {
                        const auto t0 = Clock::now();
                        QByteArray answer;
                        if (propagated)
                            answer = ask->read(16);
                        else
                            QMetaObject::invokeMethod(
                                    receiver, "read", Qt::BlockingQueuedConnection,
                                    Q_RETURN_ARG(QByteArray, answer), Q_ARG(qint64, 16));
                        const auto t1 = Clock::now();
                        answered = answered && answer.size() == 16;
                        latencies.push_back(
                                std::chrono::duration<double, std::micro>(t1 - t0).count());
                    }
                },
                Qt::BlockingQueuedConnection);
    }
    if (!answered)
        state.SkipWithError("a read went unanswered");
    std::sort(latencies.begin(), latencies.end());
    state.SetItemsProcessed(int64_t(state.iterations()) * roundTrips);
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_RoundTrip)
        ->ArgNames({"propagator"})
        ->Arg(0)
        ->Arg(1)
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

#include "bench_moduleconnections.moc"
