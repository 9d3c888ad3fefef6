// The switch module's transactions through its device over a cross-thread
// "interface": the module in the benchmark's thread, a byte line served from
// memory in a second thread, joined by a concurrent feedback propagator in a
// third, as the kernel joins modules of two pool threads. Sercalo "POS" and
// Leoni "ch?" position queries, in time per byte read, beside one
// Qt::BlockingQueuedConnection round trip between the same two threads; and
// whole read runs over two channels at delay 0.
#include "core/propagatorconcurrent.h"
#include "core/propagatordirect.h"
#include "plugins/portselector/portselector.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// A 1x8 switch of one command set, answering from memory on "io". Lives in
// the server thread.
class MemorySwitch : public ZoMIExtended
{
public:
    explicit MemorySwitch(bool sercalo)
        : ZoMIExtended(-1)
        , sercalo(sercalo)
    {
        pgFeedback.table.insert(QStringLiteral("io"), nullptr);
    }

    void serve()
    {
        PropagatorFeedback *io = pgFeedback.value(QStringLiteral("io"));
        connect(io, &PropagatorFeedback::tryWrite, this, [this, io](const QByteArray &bytes) {
            pending += answer(bytes.trimmed());
            io->writeReturn(bytes.size());
        });
        connect(io, &PropagatorFeedback::tryRead, this, [this, io](qint64 count) {
            const int n = count < 0 ? pending.size() : int(qMin<qint64>(count, pending.size()));
            const QByteArray bytes = pending.left(n);
            pending.remove(0, n);
            bytesRead += n;
            io->readReturn(bytes);
        });
    }

    std::atomic<qint64> bytesRead{0};

private:
    QByteArray answer(const QByteArray &command)
    {
        const QByteArray number = QByteArray::number(position + 1);
        if (sercalo) {
            if (command == "ID")
                return "ID SERCALO SW1x8-9N|SN 1\r\n";
            if (command == "POS")
                return "POS " + number + "\r\n";
            position = command.mid(4).toInt() - 1;
            return command + "\r\n";
        }
        if (command == "type?")
            return "eol 1x8\r\n";
        if (command == "ch?")
            return number + "\r\n";
        position = command.mid(2).toInt() - 1;
        return {};
    }

    bool sercalo;
    int position = 0; // counted from 0
    QByteArray pending; // reply bytes not yet read
};

// The three threads and the two modules, joined as the kernel joins them.
class Rig
{
public:
    explicit Rig(bool sercalo)
        : line(sercalo)
    {
        module.setup();
        module.withOptions([sercalo](ModuleOptions &options) {
            options.insert(QStringLiteral("switchtype"),
                           sercalo ? QStringLiteral("sercalo") : QStringLiteral("leoni"));
            options.insert(QStringLiteral("delay"), 0);
            QBitArray selected(3);
            selected.setBit(0);
            selected.setBit(2);
            options.insert(QStringLiteral("chanselected"), selected);
        });
        module.applyOptions();
        line.setPropagator(QStringLiteral("io"), &interface, true);
        module.setPropagator(QStringLiteral("interface"), &interface, true);
        module.setPropagator(QStringLiteral("read"), &read, true);
        line.serve();
        ppgThread.start();
        serverThread.start();
        interface.moveToThread(&ppgThread);
        line.moveToThread(&serverThread);
        module.init();
    }
    ~Rig()
    {
        ppgThread.quit();
        serverThread.quit();
        ppgThread.wait();
        serverThread.wait();
    }

    QThread ppgThread;
    QThread serverThread;
    PropagatorFeedbackConcurrent interface;
    PropagatorFeedbackDirect read;
    MemorySwitch line;
    PortSelector module{0};
};

void positionQuery(benchmark::State &state, bool sercalo)
{
    Rig rig(sercalo);
    const qint64 before = rig.line.bytesRead;
    for (auto _ : state) {
        // The "select" position request; its answer goes to the null channel.
        rig.module.readSelectChannel(1);
    }
    const double bytes = double(rig.line.bytesRead - before);
    state.counters["bytes_per_query"] = bytes / double(state.iterations());
    state.counters["time_per_byte"]
            = benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SercaloPositionQuery(benchmark::State &state)
{
    positionQuery(state, true);
}

void BM_LeoniPositionQuery(benchmark::State &state)
{
    positionQuery(state, false);
}

// The floor a cross-thread byte read stands on: one blocking queued call into
// the server thread and back.
void BM_BlockingQueuedRoundTrip(benchmark::State &state)
{
    Rig rig(true);
    for (auto _ : state)
        QMetaObject::invokeMethod(
                &rig.line, [] {}, Qt::BlockingQueuedConnection);
}

// A whole read run over channels 0 and 2, requested through a direct "read"
// by a module of the same thread: channel count, two steps of position and
// switch, back to the first channel.
void readRuns(benchmark::State &state, bool sercalo)
{
    Rig rig(sercalo);
    for (auto _ : state) {
        if (rig.read.readList(1).size() != 2) {
            state.SkipWithError("a run answered other than two readings");
            break;
        }
    }
    state.counters["runs"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SercaloReadRun(benchmark::State &state)
{
    readRuns(state, true);
}

void BM_LeoniReadRun(benchmark::State &state)
{
    readRuns(state, false);
}

} // namespace

// Wall time: the benchmark's thread spends most of it waiting on the others.
BENCHMARK(BM_SercaloPositionQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LeoniPositionQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BlockingQueuedRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SercaloReadRun)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LeoniReadRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
