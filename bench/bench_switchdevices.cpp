// Switch transactions per second through the command sets and the POSIX port
// layer, against the switch emulator (tests/peers/switchemu.py) on a socat
// pseudo-terminal: Sercalo "POS", Leoni "ch?" and classic "*state?". Beside
// each, bench_switchclient.py makes the same exchanges with the same emulator
// on the same line, as a plain Python client would. The single-byte read is
// one byte written by the peer end and read through the port layer.
#include "plugins/portselector/classicswitchdevice.h"
#include "plugins/portselector/leoniswitchdevice.h"
#include "plugins/portselector/sercaloswitchdevice.h"
#include "tests/peers/switchemulator.h"
#include "tests/plugins/switchline.h"

#include <QProcess>

#include <benchmark/benchmark.h>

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
        client.start(QStringLiteral("python3"),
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

void singleByteRead(benchmark::State &state)
{
    PtyPair pty;
    if (!pty.start()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    SerialBridgeImplPosix port;
    SerialBridgeImplPosix peerPort;
    const DevDes_t dev = port.open(pty.devicePort(), 3);
    const DevDes_t peer = peerPort.open(pty.peerPort(), 3);
    char byte = 'x';
    for (auto _ : state) {
        peerPort.write(peer, &byte, 1);
        if (port.read(dev, &byte, 1, readTimeoutMs) != 1) {
            state.SkipWithError("the byte does not arrive");
            break;
        }
    }
    peerPort.close(peer);
    port.close(dev);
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
BENCHMARK(singleByteRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
