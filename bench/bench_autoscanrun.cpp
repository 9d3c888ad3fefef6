// One autoscan of a 16-channel static interrogator, end to end.
//
// BM_StaticScan: InterrogatorScanner with the real builder, reader, inverter
// and full chain against a fake interrogator (in a thread of its own) that
// streams whole spectra of 30 peaks per channel; from scan() to finished.
// BM_StaticScanAbort: the same scan aborted 100 ms after the stream opened,
// the scanner deleted in its aborted handler as the main window does; from
// abort() to aborted. Both report "stall_ms", the largest gap between ticks
// of a 1 ms timer in the scanner's (GUI) thread, over all iterations, with
// "stall_p999_ms" the gap that 99.9 % of them stay within and
// "teardown_max_ms" the longest deletion of a scanner at its end.
// BM_DiscoveryAlone: the same spectra through the static discovery and
// validation called directly, as the floor of the first benchmark.
#include "app/metatypes.h"
#include "autoscan/autoscansensorfinder.h"
#include "autoscan/autoscansensorsvalidator.h"
#include "autoscan/autoscanstaticdevicebuilder.h"
#include "autoscan/interrogatorscanner.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/autoscanpeers.h"
#include "tests/peers/spectrumframe.h"

#include "framepeerthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int scanChannels = 16;
constexpr int peaksPerChannel = 30;

// Powers of every channel: 30 peaks 3.2 nm apart, shifted per channel.
QVector<QVector<double>> channelPowers()
{
    QVector<QVector<double>> channels;
    for (int i = 0; i < scanChannels; ++i) {
        QVector<synthetic::Peak> peaks;
        for (int k = 0; k < peaksPerChannel; ++k)
            peaks.append({1502.0 + 3.2 * k + 0.05 * i, -30.0 - (k % 5), 0.2});
        channels.append(synthetic::fbgPowers(peaks, -70.0, 0.05, quint32(i + 1)));
    }
    return channels;
}

// The gaps (ms) between the ticks of a 1 ms timer while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (clock.isValid()) {
                const qint64 gap = clock.restart();
                largestMs = std::max(largestMs, gap);
                gapsMs.push_back(gap);
            } else {
                clock.start();
            }
        });
    }
    // The gap that this share of all gaps stays within, e.g. 0.999.
    qint64 percentile(double share)
    {
        if (gapsMs.empty())
            return 0;
        const auto at = gapsMs.begin() + std::ptrdiff_t(share * double(gapsMs.size() - 1));
        std::nth_element(gapsMs.begin(), at, gapsMs.end());
        return *at;
    }
    void start()
    {
        clock.invalidate();
        timer.start();
    }
    void stop() { timer.stop(); }

    qint64 largestMs = 0;
    qint64 largestTeardownMs = 0; // deleting the scanner at its end
    std::vector<qint64> gapsMs;

private:
    QTimer timer;
    QElapsedTimer clock;
};

// The spectra of every scan, and the database its configurations go to.
struct ScanInputs
{
    ScanInputs()
        : db("bench_autoscanrun.sqlite")
    {
        powers = channelPowers();
        frame = staticSpectrumFrame(powers);
        if (!ConfigFixture::openDefaultConnection(db.connection().databaseName()))
            qFatal("benchmark database does not open");
    }

    // A 16-channel "Static" version on the peer's ports, one window per
    // channel; fills `spectra` with its channel ids.
    std::unique_ptr<DbConfigProvider> configure(const FramePeerThread &peer)
    {
        const int version = db.addVersion();
        const int device = db.addDevice(version, "Static", scanChannels, "127.0.0.1",
                                        peer.devicePort(), peer.dataPort());
        const QVector<int> ids = db.intChannelIds(device);
        QVector<ConfigFixture::LinearSensor> windows;
        spectra.clear();
        for (int i = 0; i < scanChannels; ++i) {
            windows.append({"S", ids[i], 1501.0, 1503.0});
            spectra.append(synthetic::channel(powers[i], ids[i]));
        }
        db.addLinearSensors(version, windows);
        auto provider = std::make_unique<DbConfigProvider>(version);
        if (!db.error().isEmpty() || !provider->isValid())
            qFatal("benchmark configuration: %s", qPrintable(db.error()));
        return provider;
    }

    ConfigFixture db;
    QVector<QVector<double>> powers;
    QByteArray frame;
    ChannelsVector spectra;
};

ScanInputs &inputs()
{
    static ScanInputs scanInputs;
    return scanInputs;
}

// One scan: `abortAfterMs` < 0 lets it finish. Returns the time (ns) from
// scan() (or from abort()) to the scan's end, and the sensors found.
qint64 runScan(const ConfigProvider *provider, StallProbe &probe, int abortAfterMs, int *found)
{
    AutoscanStaticDeviceBuilder builder(provider, {0.4});
    auto *scanner = new InterrogatorScanner;
    scanner->createDevice(&builder);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    const auto end = [&] {
        elapsed = clock.nsecsElapsed();
        *found = scanner->foundSensors.size();
        QElapsedTimer teardown;
        teardown.start();
        delete scanner;
        probe.largestTeardownMs = std::max(probe.largestTeardownMs, teardown.elapsed());
        loop.quit();
    };
    QObject::connect(scanner, &InterrogatorScanner::finished, &loop, end);
    QObject::connect(scanner, &InterrogatorScanner::aborted, &loop, end);
    QObject::connect(scanner, &InterrogatorScanner::errorMessage, &loop,
                     [](const QString &text) { qFatal("scan failed: %s", qPrintable(text)); });
    probe.start();
    clock.start();
    scanner->scan();
    if (abortAfterMs >= 0) {
        QTimer::singleShot(abortAfterMs, &loop, [&] {
            clock.restart();
            scanner->abort();
        });
    }
    loop.exec();
    probe.stop();
    // Let the commands delete themselves before the next scan.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return elapsed;
}

// state.range(0): the fake's frame period in ms.
void timeScans(benchmark::State &state, int abortAfterMs)
{
    FramePeerThread peer(inputs().frame, int(state.range(0)));
    const std::unique_ptr<DbConfigProvider> provider = inputs().configure(peer);
    StallProbe probe;
    int found = 0;
    for (auto _ : state) {
        const qint64 ns = runScan(provider.get(), probe, abortAfterMs, &found);
        state.SetIterationTime(double(ns) * 1e-9);
    }
    state.counters["stall_ms"] = double(probe.largestMs);
    state.counters["stall_p999_ms"] = double(probe.percentile(0.999));
    state.counters["teardown_max_ms"] = double(probe.largestTeardownMs);
    state.counters["sensors"] = found;
}

void BM_StaticScan(benchmark::State &state)
{
    timeScans(state, -1);
}

void BM_StaticScanAbort(benchmark::State &state)
{
    timeScans(state, 100);
}

void BM_DiscoveryAlone(benchmark::State &state)
{
    ScanInputs &in = inputs();
    FramePeerThread peer(in.frame, 1000);
    const std::unique_ptr<DbConfigProvider> provider = in.configure(peer);
    AutoscanSensorFinder finder(0.4);
    AutoscanSensorsValidator validator(provider->getConfigSensors());
    int found = 0;
    QObject::connect(&finder, &AutoscanSensorFinder::sensorsFound, &validator,
                     &AutoscanSensorsValidator::validate);
    QObject::connect(&validator, &AutoscanSensorsValidator::sensorsValidated,
                     [&](const SensorDefVector &s) { found = s.size(); });
    for (auto _ : state)
        finder.findSensors(in.spectra);
    state.counters["sensors"] = found;
}

} // namespace

BENCHMARK(BM_StaticScan)
        ->Arg(50)
        ->Arg(250)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(5.0);
BENCHMARK(BM_StaticScanAbort)
        ->Arg(50)
        ->Arg(250)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(3.0);
BENCHMARK(BM_DiscoveryAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    QLoggingCategory::setFilterRules(
            QStringLiteral("QcmAsciiEthernetCommand=false\nContinuousDataReader.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
