// Switch transactions per second through the command sets and the POSIX port
// layer, against the switch emulator (tests/peers/switchemu.py) on a socat
// pseudo-terminal: Sercalo "POS", Leoni "ch?" and classic "*state?". Beside
// each, bench_switchclient.py makes the same exchanges with the same emulator
// on the same line, as a plain Python client would. The single-byte reads:
// a byte that first has to cross the line, and bytes already waiting.
#include "plugins/portselector/classicswitchdevice.h"
#include "plugins/portselector/leoniswitchdevice.h"
#include "plugins/portselector/sercaloswitchdevice.h"
#include "tests/peers/switchemulator.h"
#include "tests/plugins/switchline.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr int readTimeoutMs = 500;
constexpr int pythonExchanges = 2000;

// One emulator per command set for the whole run, shared by both clients.
SwitchEmulator *emulatorFor(const std::string &kind)
{
    static std::map<std::string, std::unique_ptr<SwitchEmulator>> emulators;
    auto &slot = emulators[kind];
    if (!slot) {
        slot = std::make_unique<SwitchEmulator>(QString::fromStdString(kind));
        if (!slot->start())
            return nullptr;
    }
    return slot.get();
}

std::unique_ptr<PortSelDevice> makeDevice(const std::string &kind, SwitchLine &line)
{
    if (kind == "classic")
        return std::make_unique<ClassicSwitchDevice>(line.writer(), line.reader());
    if (kind == "leoni")
        return std::make_unique<LeoniSwitchDevice>(line.writer(), line.reader());
    return std::make_unique<SercaloSwitchDevice>(line.writer(), line.reader());
}

void deviceReadState(benchmark::State &state, const std::string &kind)
{
    SwitchEmulator *emulator = emulatorFor(kind);
    if (!emulator) {
        state.SkipWithError("the emulator does not start");
        return;
    }
    SwitchLine line(emulator->devicePort(), readTimeoutMs);
    const std::unique_ptr<PortSelDevice> device = makeDevice(kind, line);
    for (auto _ : state) {
        if (device->ReadState() < 0) {
            state.SkipWithError("no position");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void pythonClient(benchmark::State &state, const std::string &kind)
{
    SwitchEmulator *emulator = emulatorFor(kind);
    if (!emulator) {
        state.SkipWithError("the emulator does not start");
        return;
    }
    const QString script = QStringLiteral(VARNEX_BENCH_DIR "/bench_switchclient.py");
    for (auto _ : state) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {script, emulator->devicePort(), QString::fromStdString(kind),
                      QString::number(pythonExchanges)});
        bool ok = false;
        double seconds = 0;
        if (client.waitForFinished(60000))
            seconds = client.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("the Python client failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * pythonExchanges);
}

// Both ends of a pseudo-terminal line opened through the port layer.
class BenchLine
{
public:
    BenchLine()
    {
        if (pty.start()) {
            dev = port.open(pty.devicePort(), 3);
            peer = peerPort.open(pty.peerPort(), 3);
        }
    }
    ~BenchLine()
    {
        peerPort.close(peer);
        port.close(dev);
    }
    bool isOpen() const { return dev != 0 && peer != 0; }

    PtyPair pty;
    SerialBridgeImplPosix port;
    SerialBridgeImplPosix peerPort;
    DevDes_t dev = 0;
    DevDes_t peer = 0;
};

// One byte from the peer end, through socat, read at the device end: the wait
// for a reply's first byte.
void singleByteRoundTrip(benchmark::State &state)
{
    BenchLine line;
    if (!line.isOpen()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    char byte = 'x';
    for (auto _ : state) {
        line.peerPort.write(line.peer, &byte, 1);
        if (line.port.read(line.dev, &byte, 1, readTimeoutMs) != 1) {
            state.SkipWithError("the byte does not arrive");
            break;
        }
    }
}

// Single-byte reads of bytes already at the port, as a reply line is taken
// after its first bytes; manual time covers only the reads.
void singleByteReadWaiting(benchmark::State &state)
{
    BenchLine line;
    if (!line.isOpen()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    constexpr int burst = 64;
    char bytes[burst] = {};
    for (auto _ : state) {
        line.peerPort.write(line.peer, bytes, burst);
        // The first read waits for the burst and is not counted.
        if (line.port.read(line.dev, bytes, 1, readTimeoutMs) != 1) {
            state.SkipWithError("the burst does not arrive");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        int got = 1;
        while (got < burst && line.port.read(line.dev, bytes + got, 1, readTimeoutMs) == 1)
            ++got;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count() / (burst - 1));
        if (got != burst) {
            state.SkipWithError("bytes of the burst are missing");
            break;
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(deviceReadState, sercalo_POS, std::string("sercalo"))
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pythonClient, sercalo_POS, std::string("sercalo"))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deviceReadState, leoni_ch, std::string("leoni"))
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pythonClient, leoni_ch, std::string("leoni"))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deviceReadState, classic_state, std::string("classic"))
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pythonClient, classic_state, std::string("classic"))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK(singleByteRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(singleByteReadWaiting)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
