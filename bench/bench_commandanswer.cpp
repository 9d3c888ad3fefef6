// A device command's answer over loopback, through the command the factory
// builds for a text interrogator (CR LF framing, 2000 ms of silence, one try):
// - a faulty device that answers ":ACQU:STOP" with 64 MiB without a line end
//   and then falls silent: how long until the command reports its outcome,
//   and the process's peak resident memory meanwhile;
// - a well-formed long answer (a peak list of 200 KiB ending in CR LF) in
//   pieces, for comparison.
// The device is a plain POSIX socket in a thread of its own, writing in
// 64 KiB pieces as fast as the socket takes them.
#include "config/devicetype.h"
#include "device/commandfactory.h"
#include "device/qcmasciicommand.h"

#include "app/heaptuning.h"
#include "bench/loopbacklistener.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr qint64 overlongAnswerBytes = qint64(64) << 20;
constexpr qint64 peakListBytes = 200 * 1024;
constexpr int writeBytes = 64 * 1024;
constexpr int acceptWaitMs = 10000;
constexpr int outcomeWaitMs = 600000; // a guard only: the run is skipped past it

// Accepts one connection on an ephemeral loopback port, reads the request up
// to its CR LF, answers with `answerBytes` bytes of digits and commas (then
// CR LF when `lineEnd`), and keeps the connection open until the command
// drops it.
class AnsweringDevice
{
public:
    AnsweringDevice(qint64 answerBytes, bool lineEnd)
        : answerBytes(answerBytes)
        , lineEnd(lineEnd)
    {
        listener = listenOnLoopback(port);
        worker = std::thread([this] { run(); });
    }
    ~AnsweringDevice()
    {
        worker.join();
        ::close(listener);
    }

    quint16 port = 0;
    std::atomic<qint64> sent{0}; // answer bytes the command's socket took

private:
    void run()
    {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, acceptWaitMs) != 1)
            return;
        const int client = ::accept(listener, nullptr, nullptr);
        // The line end goes out at once, not after the delayed ACK of the rest.
        const int noDelay = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        QByteArray request;
        char in[256];
        while (!request.contains("\r\n")) {
            const ssize_t got = ::recv(client, in, sizeof in, 0);
            if (got <= 0) {
                ::close(client);
                return;
            }
            request.append(in, int(got));
        }
        QByteArray piece(writeBytes, '\0');
        for (int i = 0; i < writeBytes; ++i)
            piece[i] = i % 9 == 8 ? ',' : char('0' + i % 9);
        for (qint64 offset = 0; offset < answerBytes;) {
            const int size = int(std::min<qint64>(writeBytes, answerBytes - offset));
            const ssize_t written = ::send(client, piece.constData(), size, MSG_NOSIGNAL);
            if (written <= 0) {
                ::close(client);
                return;
            }
            offset += written;
            sent = offset;
        }
        if (lineEnd)
            ::send(client, "\r\n", 2, MSG_NOSIGNAL);
        while (::recv(client, in, sizeof in, 0) > 0) { }
        ::close(client);
    }

    qint64 answerBytes;
    bool lineEnd;
    int listener = -1;
    std::thread worker;
};

// A figure of /proc/self/status ("VmHWM", "VmRSS") in MiB; 0 when unknown.
double statusMiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The kernel's high-water mark of this process's resident memory, in MiB.
double peakRssMiB()
{
    const double peak = statusMiB("VmHWM");
    if (peak > 0)
        return peak;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Lowers the high-water mark to the present resident size, so that each run
// measures its own peak; false where the kernel does not allow it.
bool resetPeakRss()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

enum class Outcome { None, Succeeded, Failed };

// Runs one ":ACQU:STOP" against `device` until the command reports.
Outcome runCommand(const AnsweringDevice &device, QByteArray *answer)
{
    QcmAsciiCommand *command = CommandFactory::createInterroCommand(
            ":ACQU:STOP", QHostAddress(QHostAddress::LocalHost), device.port, 0, DeviceStatic,
            QByteArray());
    Outcome outcome = Outcome::None;
    QEventLoop loop;
    QObject::connect(command, &QcmAsciiCommand::succeed, &loop,
                     [&](const QByteArray &data, const QByteArray &) {
                         *answer = data;
                         outcome = Outcome::Succeeded;
                         loop.quit();
                     });
    QObject::connect(command, &QcmAsciiCommand::failed, &loop, [&] {
        outcome = Outcome::Failed;
        loop.quit();
    });
    QTimer::singleShot(outcomeWaitMs, &loop, &QEventLoop::quit);
    command->executeAsync();
    loop.exec();
    // The command deletes itself after its outcome; here, before the next run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}

void BM_OverlongAnswerWithoutLineEnd(benchmark::State &state)
{
    double peakMiB = 0;
    double growthMiB = 0; // the most a run's peak rose above its start
    double streamedMiB = 0;
    bool peakReset = true;
    for (auto _ : state) {
        peakReset = resetPeakRss() && peakReset;
        const double startMiB = statusMiB("VmRSS");
        AnsweringDevice device(overlongAnswerBytes, false);
        QByteArray answer;
        if (runCommand(device, &answer) != Outcome::Failed)
            state.SkipWithError("the command did not fail");
        peakMiB = std::max(peakMiB, peakRssMiB());
        growthMiB = std::max(growthMiB, peakRssMiB() - startMiB);
        streamedMiB = std::max(streamedMiB, double(device.sent) / (1 << 20));
    }
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["peak_rss_growth_MiB"] = growthMiB;
    state.counters["peak_rss_per_run"] = peakReset ? 1 : 0; // 0: process-wide peak
    state.counters["streamed_MiB"] = streamedMiB;
}
BENCHMARK(BM_OverlongAnswerWithoutLineEnd)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

void BM_PeakListAnswer(benchmark::State &state)
{
    for (auto _ : state) {
        AnsweringDevice device(peakListBytes, true);
        QByteArray answer;
        if (runCommand(device, &answer) != Outcome::Succeeded || answer.size() != peakListBytes)
            state.SkipWithError("the answer did not come whole");
    }
    state.SetBytesProcessed(state.iterations() * peakListBytes);
}
BENCHMARK(BM_PeakListAnswer)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    // Lines per run and per arrival would measure the terminal; warnings stay.
    QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand.debug=false\n"
                                                    "QcmAsciiEthernetCommand.info=false\n"
                                                    "CommandFraming.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
