// The dynamic autoscan's sweep and the autoscan chain's hops.
//
// BM_DynamicScan: a 16-channel "Dynamic" sweep (370 commands, one TCP
// connection each) by AutoscanDynamicDeviceReader against the fake
// interrogator on loopback, until the matrix is emitted; BM_PythonClientScan:
// bench_autoscanscan.py sending the same commands the same way to the same
// fake, timed by the script itself (its start-up is not counted). The fake
// runs in a thread of its own for both.
//
// BM_FullChainResult: a 16-channel spectrum set through the full autoscan
// chain (GUI thread -> worker -> GUI thread) to dataProcessed;
// BM_DiscoveryDirect: the same discovery and validation called directly. The
// difference is the chain's overhead per result, within the noise of the
// discovery itself; BM_SensorChainResult and BM_SensorDiscoveryDirect show
// the same overhead (four hops instead of two) around a discovery of
// microseconds, on the matrix of a 16-channel sweep.
//
// BM_PeakReply: one "Dynamic" peak reply handled as the reader receives it
// (parsed, stamped, merged into the matrix), so the time it holds the GUI
// thread; per_peak is that time divided by the peaks of the reply.
#include "app/metatypes.h"
#include "autoscan/autoscandataengineering.h"
#include "autoscan/autoscandynamicdevicereader.h"
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscansensorfinder.h"
#include "autoscan/autoscansensorsvalidator.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/fakeinterrogator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int scanChannels = 16;
constexpr int gainSteps = 11;
const QByteArray peakReply = ":ACK:1530.125,1545.5;-20.5,-25.0";

QList<QByteArray> sweep()
{
    QList<QByteArray> commands{":ACQU:STAR"};
    for (int i = 0; i < scanChannels; ++i)
        commands << ":ACQU:CONF:THRE:CHAN:" + QByteArray::number(i) + ":200";
    for (int k = 0; k < gainSteps; ++k) {
        for (int i = 0; i < scanChannels; ++i)
            commands << ":ACQU:CONF:GAIN:CHAN:" + QByteArray::number(i) + ":"
                            + QByteArray::number(3 * k);
        for (int i = 0; i < scanChannels; ++i)
            commands << ":ACQU:OSAT:CHAN:" + QByteArray::number(i) + "?";
    }
    commands << ":ACQU:STOP";
    return commands;
}

// The fake interrogator in a thread of its own, scripted for one sweep at a
// time; every call blocks until the peer's thread has done it.
class PeerThread
{
public:
    PeerThread()
    {
        thread.start();
        peer = new FakeInterrogator(FakeInterrogator::Tcp);
        peer->moveToThread(&thread);
        bool listening = false;
        QMetaObject::invokeMethod(
                peer, [&] { listening = peer->listen(); }, Qt::BlockingQueuedConnection);
        if (!listening)
            qFatal("the fake interrogator does not listen");
        port = peer->port();
    }
    ~PeerThread()
    {
        QMetaObject::invokeMethod(
                peer, [this] { delete peer; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void scriptSweep(const QList<QByteArray> &commands)
    {
        QMetaObject::invokeMethod(
                peer,
                [&] {
                    for (const QByteArray &c : commands)
                        peer->addStep(
                                {FakeInterrogator::exactly(c + "\r\n"),
                                 (c.endsWith("?") ? peakReply : QByteArray(":ACK")) + "\r\n"});
                },
                Qt::BlockingQueuedConnection);
    }
    int requests()
    {
        int n = 0;
        QMetaObject::invokeMethod(
                peer, [&] { n = peer->requests().size(); }, Qt::BlockingQueuedConnection);
        return n;
    }

    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;

private:
    QThread thread;
    FakeInterrogator *peer = nullptr; // lives in `thread`
};

void BM_DynamicScan(benchmark::State &state)
{
    PeerThread peer;
    const QList<QByteArray> commands = sweep();
    QVector<int> ids;
    for (int i = 0; i < scanChannels; ++i)
        ids << 100 + i;
    for (auto _ : state) {
        state.PauseTiming();
        peer.scriptSweep(commands);
        AutoscanDynamicDeviceReader reader(peer.address, peer.port, ids, 0, 3, gainSteps);
        QEventLoop loop;
        DynRecognizedMatrix matrix;
        QObject::connect(&reader, &AutoscanDynamicAbstractReader::getSensorsMatrix, &loop,
                         [&](const DynRecognizedMatrix &m) {
                             matrix = m;
                             loop.quit();
                         });
        QObject::connect(&reader, &DataReader::errorMessage, &loop,
                         [](const QString &text) { qFatal("scan failed: %s", qPrintable(text)); });
        state.ResumeTiming();
        reader.restart();
        loop.exec();
        state.PauseTiming();
        if (matrix.size() != gainSteps || matrix[0].sensors.size() != 2 * scanChannels)
            qFatal("unexpected matrix");
        // Let the last command delete itself before the next sweep.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    const int sent = peer.requests();
    state.counters["commands"] = double(commands.size());
    // Seconds per command, printed with an SI prefix (u: microseconds).
    state.counters["per_command"] = benchmark::Counter(
            double(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PythonClientScan(benchmark::State &state)
{
    PeerThread peer;
    const QList<QByteArray> commands = sweep();
    const QString script = QStringLiteral(VARNEX_BENCH_DIR "/bench_autoscanscan.py");
    int sent = 0;
    for (auto _ : state) {
        peer.scriptSweep(commands);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, peer.address.toString(), QString::number(peer.port),
                      QString::number(scanChannels)});
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            qFatal("python client failed: %s", python.readAllStandardError().constData());
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 3 || out[1].toInt() != commands.size()
            || out[2].toInt() != 2 * scanChannels * gainSteps)
            qFatal("unexpected python output");
        state.SetIterationTime(out[0].toDouble());
        sent += commands.size();
    }
    state.counters["commands"] = double(commands.size());
    // Seconds per command, printed with an SI prefix (u: microseconds).
    state.counters["per_command"] = benchmark::Counter(
            double(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A configuration of 16 channels with a window on every channel, and the
// spectra of one acquisition: three peaks per channel, one in its window.
struct ChainInputs
{
    ChainInputs()
        : db("bench_autoscanscan.sqlite")
    {
        const int version = db.addVersion();
        const int device = db.addDevice(version, "Static", scanChannels);
        const QVector<int> ids = db.intChannelIds(device);
        QVector<ConfigFixture::LinearSensor> windows;
        for (int i = 0; i < scanChannels; ++i) {
            windows.append({"S", ids[i], 1529.0 + i, 1531.0 + i});
            QVector<synthetic::Peak> peaks{
                    {1530.0 + i, -30.0, 0.2}, {1560.0, -35.0, 0.2}, {1580.0 - i, -40.0, 0.2}};
            spectra.append(synthetic::channel(
                    synthetic::fbgPowers(peaks, -70.0, 0.05, quint32(i + 1)), ids[i]));
        }
        db.addLinearSensors(version, windows);
        if (!db.error().isEmpty()
            || !ConfigFixture::openDefaultConnection(db.connection().databaseName()))
            qFatal("benchmark database: %s", qPrintable(db.error()));
        provider = std::make_unique<DbConfigProvider>(version);
        if (!provider->isValid())
            qFatal("benchmark configuration did not load");
    }

    ConfigFixture db;
    std::unique_ptr<DbConfigProvider> provider;
    ChannelsVector spectra;
};

ChainInputs &chainInputs()
{
    static ChainInputs inputs;
    return inputs;
}

// Feeds the chain once per iteration and waits for its result.
void timeChainResults(benchmark::State &state, AutoscanDataEngineering *chain,
                      const std::function<void()> &feed)
{
    QEventLoop loop;
    int found = 0;
    QObject::connect(chain, &DataEngineering::dataProcessed, &loop, [&](const SensorDefVector &s) {
        found = s.size();
        loop.quit();
    });
    for (auto _ : state) {
        feed();
        loop.exec();
    }
    state.counters["sensors"] = found;
}

void BM_FullChainResult(benchmark::State &state)
{
    ChainInputs &inputs = chainInputs();
    std::unique_ptr<AutoscanDataEngineering> chain(
            AutoscanDataEngineering::createAutoscanFullDataEngineering({0.4},
                                                                       inputs.provider.get()));
    timeChainResults(state, chain.get(), [&] { chain->setTraces(inputs.spectra); });
}

void BM_DiscoveryDirect(benchmark::State &state)
{
    ChainInputs &inputs = chainInputs();
    AutoscanSensorFinder finder(0.4);
    AutoscanSensorsValidator validator(inputs.provider->getConfigSensors());
    int found = 0;
    QObject::connect(&finder, &AutoscanSensorFinder::sensorsFound, &validator,
                     &AutoscanSensorsValidator::validate);
    QObject::connect(&validator, &AutoscanSensorsValidator::sensorsValidated,
                     [&](const SensorDefVector &s) { found = s.size(); });
    for (auto _ : state)
        finder.findSensors(inputs.spectra);
    state.counters["sensors"] = found;
}

// The matrix of a 16-channel sweep: two peaks per channel at every gain.
DynRecognizedMatrix sweepMatrix()
{
    DynRecognizedMatrix matrix;
    for (int k = 0; k < gainSteps; ++k) {
        DynRecognizedSensors record;
        record.threshold = 200;
        record.gain = 3 * k;
        for (const ChannelSensors &channel : chainInputs().spectra) {
            for (double wl : {1530.125, 1545.5}) {
                SensorDef s;
                s.intChannelId = channel.intChannelId;
                s.wavelength = wl;
                s.power = -20.5;
                record.sensors.append(s);
            }
        }
        matrix.append(record);
    }
    return matrix;
}

// Four hops (GUI -> worker -> GUI -> worker -> GUI) around a discovery of
// microseconds: the chain's overhead with little else in the figure.
void BM_SensorChainResult(benchmark::State &state)
{
    const DynRecognizedMatrix matrix = sweepMatrix();
    std::unique_ptr<AutoscanDataEngineering> chain(
            AutoscanDataEngineering::createAutoscanSensorDataEngineering(
                    chainInputs().provider.get()));
    timeChainResults(state, chain.get(), [&] { chain->setMultipleValues(matrix); });
}

void BM_SensorDiscoveryDirect(benchmark::State &state)
{
    const DynRecognizedMatrix matrix = sweepMatrix();
    AutoscanDynamicSensorFinder finder;
    AutoscanSensorsValidator validator(chainInputs().provider->getConfigSensors());
    int found = 0;
    QObject::connect(&finder, &AutoscanDynamicSensorFinder::sensorsFound, &validator,
                     &AutoscanSensorsValidator::validate);
    QObject::connect(&validator, &AutoscanSensorsValidator::sensorsValidated,
                     [&](const SensorDefVector &s) { found = s.size(); });
    for (auto _ : state)
        finder.findSensors(matrix);
    state.counters["sensors"] = found;
}

void BM_PeakReply(benchmark::State &state)
{
    const int peaks = int(state.range(0));
    QByteArray wavelengths;
    QByteArray powers;
    for (int p = 0; p < peaks; ++p) {
        const char *separator = p == 0 ? "" : ",";
        wavelengths += separator + QByteArray::number(1500.0 + 100.0 * p / peaks, 'f', 3);
        powers += separator + QByteArray("-20.5");
    }
    const QByteArray reply = ":ACK:" + wavelengths + ";" + powers;
    const QByteArray attach = "0,0"; // channel index 0, gain 0
    for (auto _ : state) {
        state.PauseTiming();
        // Never started: nothing goes to the address.
        auto reader = std::make_unique<AutoscanDynamicDeviceReader>(
                QHostAddress(QHostAddress::LocalHost), 1, QVector<int>{7}, 0, 3, 1);
        state.ResumeTiming();
        reader->onDataRecieved(reply, attach);
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
    state.counters["per_peak"]
            = benchmark::Counter(double(peaks) * double(state.iterations()),
                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_DynamicScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PythonClientScan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_FullChainResult)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DiscoveryDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SensorChainResult)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SensorDiscoveryDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
// 65536 peaks: about the largest reply of this format within the transport's
// 1 MiB line.
BENCHMARK(BM_PeakReply)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    AutoscanDynamicSensorFinder registration; // "DynRecognizedMatrix"
    // Hundreds of commands per sweep: their progress lines are not measured.
    QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
