// The health supervisor and the health-flag server in the GUI thread.
//
// BM_AcquisitionTick: one tick of acquisition mode (the channel test and the
// value test) over 16 channels with a 16-position switch each (256 switch
// channels) and 1000 sensors, every flag going by direct connection into a
// server whose addresses cover every item. BM_ConfigReset: the reset that
// overdue data and every acquisition start send. Argument 0 is
// AlarmModbusServer; argument 1 is the literal per-entry form beside it (the
// first matching address found by walking its list, one setData call per
// table entry), so both run in one session on the same machine.
// BM_SetRawData: keeping one acquisition's 16 spectra of 20001 points.
// BM_TcpDiscreteInputReads: a pymodbus client (tests/services/modbusclient.py)
// reading 2000 discrete inputs per request over TCP from a started server;
// the time is the client's own.
#include "config/dbconfigprovider.h"
#include "services/alarmcontrol.h"
#include "services/alarmmodbusserver.h"

#include "configfixture.h"
#include "modbusclientprocess.h"

#include <QCoreApplication>
#include <QModbusTcpServer>

#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Measures the health supervisor's flag traffic against a database configuration built once per
// process: 16 channels with a 16-position switch each and 1000 sensors, every switch position and
// sensor given its own flag address. The shared Setup supplies the configuration, the spectra and
// the sensor values. Each benchmark builds its own AlarmControl on a fixed clock and wires its
// signals either to AlarmModbusServer or to LiteralFlagServer, which finds an item's address by
// walking its list to the first match. All objects live in the main thread, so the flag signals
// reach their slots and lambdas directly, inside the timed calls.
constexpr int channelCount = 16;
constexpr int positionsPerSwitch = 16;
constexpr int sensorCount = 1000;
// The fixed clock returned by control()'s clock and stamped on every spectrum and value, so each
// item's age under that clock is 0 ms, below the 5000 ms maximum age set in control().
constexpr qint64 nowMs = 1700000000000;

// The literal form: every setter walks its list for the first address of
// the item and writes one entry; resets write entry by entry.
class LiteralFlagServer : public QObject
{
public:
    // One discrete-input block from 0 to tableSize, so every address that write() and clear() can
    // reach lies inside the map.
    LiteralFlagServer()
    {
        QModbusDataUnitMap map;
        map.insert(
                QModbusDataUnit::DiscreteInputs,
                QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, AlarmModbusServer::tableSize));
        transport.setMap(map);
    }

    // Only the first entry whose ref matches is used, and the walk stops there even when that
    // entry is invalid or out of range, so later duplicates are never consulted. The cost grows
    // with the entry's position: the 1000th sensor walks 1000 entries.
    void write(const QVector<ModbusSuperviser> &list, int ref, bool value)
    {
        for (const ModbusSuperviser &flag : list) {
            if (flag.ref != ref)
                continue;
            if (flag.valid && flag.data_offset >= 0
                && flag.data_offset < AlarmModbusServer::tableSize)
                transport.setData(QModbusDataUnit::DiscreteInputs, quint16(flag.data_offset),
                                  value);
            return;
        }
    }

    void clear(int address)
    {
        transport.setData(QModbusDataUnit::DiscreteInputs, quint16(address), 0);
    }

    // Each flag is cleared by its own setData call. The device and config lists hold the same
    // numbers that connectLiteral uses as system codes, while no signal here uses the state group.
    // The config reset also clears every address from intChannelFirst up to tableSize.
    void resetState(bool device, bool state, bool config)
    {
        if (device) {
            for (const int address : {0, 1, 2, 3, 6, 8, 15})
                clear(address);
        }
        if (state) {
            for (const int address : {4, 5, 7, 9, 10})
                clear(address);
        }
        if (config) {
            for (const int address : {11, 12, 13, 14})
                clear(address);
            for (int address = AlarmModbusServer::intChannelFirst;
                 address < AlarmModbusServer::tableSize; ++address)
                clear(address);
        }
    }

    // Only the data map is used; the literal server is never started.
    QModbusTcpServer transport;
    QVector<ModbusSuperviser> system, sensors, intChannels, swChannels;
};

// A version of 16 channels, each with a 16-position switch, and 1000
// sensors; every switch channel and sensor has a health-flag address.
struct Setup
{
    // Any failure to build or open the database, or to load the expected counts, ends the process
    // through qFatal, because every benchmark depends on this one instance.
    Setup()
        : db(QStringLiteral("bench_healthflags.sqlite"))
    {
        ConfigFixture::Layout layout;
        layout.channels = channelCount;
        layout.switchedChannels = channelCount;
        layout.positionsPerSwitch = positionsPerSwitch;
        layout.sensors = sensorCount;
        const int version = db.buildVersion(layout);
        if (!db.error().isEmpty()
            || !ConfigFixture::openDefaultConnection(db.connection().databaseName()))
            qFatal("benchmark database: %s", qPrintable(db.error()));
        provider = std::make_unique<DbConfigProvider>(version);

        // The 1256 superviser rows are added between begin and commit, inside a single
        // transaction.
        db.begin();
        // Addresses are handed out consecutively: the 256 switch positions take swChannelFirst up
        // to swChannelFirst+255, then the sensors start again at sensorFirst.
        int offset = AlarmModbusServer::swChannelFirst;
        for (const IntChannelDef &channel : qAsConst(provider->channelsDefinition)) {
            for (const ChannelDef &position : channel.switchChannels)
                db.addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, position.id, 2,
                                      offset++);
        }
        offset = AlarmModbusServer::sensorFirst;
        for (const ConfigSensor &sensor : provider->getConfigSensors())
            db.addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensor.sensorId, 2,
                                  offset++);
        db.commit();
        // Reloads the provider so that the rows added above appear in its superviser lists, and
        // then checks for exactly 1000 sensor and 256 switch-channel entries.
        provider->update();
        if (!provider->isValid() || provider->alarmSensorSupervisers.size() != sensorCount
            || provider->alarmSwChannelSupervisers.size() != channelCount * positionsPerSwitch)
            qFatal("benchmark configuration not loaded: %s", qPrintable(db.error()));

        // One single-point spectrum for each switch position, so control() can hand 256 recent
        // switch spectra to the supervisor.
        for (const IntChannelDef &channel : qAsConst(provider->channelsDefinition)) {
            for (const ChannelDef &position : channel.switchChannels) {
                ChannelSensors spectrum;
                spectrum.intChannelId = channel.id;
                spectrum.switchId = channel.switchId;
                spectrum.switchChannelId = position.id;
                spectrum.useSwitch = true;
                spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
                spectrum.points->add(QCPGraphData(1550.0, -40.0));
                spectrum.time = QDateTime::fromMSecsSinceEpoch(nowMs);
                switchSpectra.append(spectrum);
            }
        }
        values = sensorDefsFromConfig(provider->getConfigSensors());
        for (SensorDef &value : values) {
            value.wavelength = 1550.0;
            value.value = 1.0;
            value.measureTime = QDateTime::fromMSecsSinceEpoch(nowMs);
        }
        // Sixteen full spectra for BM_SetRawData, running from 1500 nm in 0.005 nm steps, so the
        // last of the 20001 points lies at 1600 nm. Passing true to set() marks the points as
        // already sorted.
        for (int channel = 0; channel < 16; ++channel) {
            ChannelSensors spectrum;
            spectrum.intChannelId = channel + 1;
            spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
            QVector<QCPGraphData> points(20001);
            for (int i = 0; i < points.size(); ++i)
                points[i] = QCPGraphData(1500.0 + i * 0.005, -40.0);
            spectrum.points->set(points, true);
            spectrum.time = QDateTime::fromMSecsSinceEpoch(nowMs);
            fullSpectra.append(spectrum);
        }
    }

    // Each call builds a fresh supervisor, so no state carries over from one benchmark to the
    // next. It is preloaded with the switch spectra and the sensor values, so the channel and
    // value tests have data to judge.
    std::unique_ptr<AlarmControl> control()
    {
        auto result = std::make_unique<AlarmControl>(1000, 1000, provider.get());
        result->setClock([] { return nowMs; });
        result->setMaxDataAge(5000);
        result->setRawData(switchSpectra);
        result->setValues(values);
        return result;
    }

    ConfigFixture db;
    std::unique_ptr<DbConfigProvider> provider;
    ChannelsVector switchSpectra;
    ChannelsVector fullSpectra; // 16 x 20001 points
    SensorDefVector values;
};

// Built on the first call, inside whichever benchmark runs first, and shared by all later ones, so
// the database is created only once per run.
Setup &setup()
{
    static Setup instance;
    return instance;
}

// Connects each supervisor signal to the server slot of the same meaning. Because sender and
// receiver share a thread, every emit runs the slot at once.
void connectFlags(AlarmControl *control, AlarmModbusServer *server)
{
    using C = AlarmControl;
    using S = AlarmModbusServer;
    QObject::connect(control, &C::deviceConnected, server, &S::setDeviceConnected);
    QObject::connect(control, &C::commandConnected, server, &S::setCommandConnected);
    QObject::connect(control, &C::deviceValid, server, &S::setDeviceValid);
    QObject::connect(control, &C::switchesValid, server, &S::setSwitchesValid);
    QObject::connect(control, &C::dataReceived, server, &S::setDataReceived);
    QObject::connect(control, &C::spectrumReceived, server, &S::setSpectrumReceived);
    QObject::connect(control, &C::tcpAbort, server, &S::setTcpAbort);
    QObject::connect(control, &C::channelsValid, server, &S::setChannelsValid);
    QObject::connect(control, &C::sensorsFound, server, &S::setSensorsFound);
    QObject::connect(control, &C::sensorsCalculated, server, &S::setSensorsCalculated);
    QObject::connect(control, &C::sensorsValid, server, &S::setSensorsValid);
    QObject::connect(control, &C::intChannelValidID, server, &S::setIntChannelValid);
    QObject::connect(control, &C::switchChannelValidID, server, &S::setSwitchChannelValid);
    QObject::connect(control, &C::sensorValidID, server, &S::setSensorValid);
    QObject::connect(control, &C::resetState, server, &S::resetState);
}

void connectLiteral(AlarmControl *control, LiteralFlagServer *server)
{
    using C = AlarmControl;
    // Connects a bool signal to a write of its code in the system list. Passing server as the
    // context object ties the connection's lifetime to the server.
    const auto system = [control, server](void (C::*signal)(bool), int code) {
        QObject::connect(control, signal, server, [server, code](bool value) {
            server->write(server->system, code, value);
        });
    };
    system(&C::deviceConnected, 0);
    system(&C::commandConnected, 1);
    system(&C::deviceValid, 2);
    system(&C::switchesValid, 3);
    system(&C::dataReceived, 6);
    system(&C::spectrumReceived, 8);
    system(&C::tcpAbort, 15);
    system(&C::channelsValid, 11);
    system(&C::sensorsFound, 12);
    system(&C::sensorsCalculated, 13);
    system(&C::sensorsValid, 14);
    QObject::connect(control, &C::intChannelValidID, server, [server](int id, bool valid) {
        server->write(server->intChannels, id, valid);
    });
    QObject::connect(control, &C::switchChannelValidID, server, [server](int id, bool valid) {
        server->write(server->swChannels, id, valid);
    });
    // The flag takes the third argument, calculated; the second is ignored.
    QObject::connect(control, &C::sensorValidID, server, [server](int id, bool, bool calculated) {
        server->write(server->sensors, id, calculated);
    });
    QObject::connect(control, &C::resetState, server,
                     [server](bool d, bool s, bool c) { server->resetState(d, s, c); });
}

// Each call builds a new TCP flag server and gives it all four superviser lists from the shared
// provider.
std::unique_ptr<AlarmModbusServer> server()
{
    const DbConfigProvider &provider = *setup().provider;
    auto result = std::make_unique<AlarmModbusServer>(AlarmModbusServer::Tcp, 2);
    result->setSystemSupervisers(provider.alarmSystemSupervisers);
    result->setSensorSupervisers(provider.alarmSensorSupervisers);
    result->setIntChannelSupervisers(provider.alarmIntChannelSupervisers);
    result->setSwChannelSupervisers(provider.alarmSwChannelSupervisers);
    return result;
}

std::unique_ptr<LiteralFlagServer> literalServer()
{
    const DbConfigProvider &provider = *setup().provider;
    auto result = std::make_unique<LiteralFlagServer>();
    result->system = provider.alarmSystemSupervisers;
    result->sensors = provider.alarmSensorSupervisers;
    result->intChannels = provider.alarmIntChannelSupervisers;
    result->swChannels = provider.alarmSwChannelSupervisers;
    return result;
}

// Argument 0 drives AlarmModbusServer and argument 1 drives LiteralFlagServer. Each iteration runs
// the channel test, then the value test.
void BM_AcquisitionTick(benchmark::State &state)
{
    std::unique_ptr<AlarmControl> control = setup().control();
    std::unique_ptr<AlarmModbusServer> grouped;
    std::unique_ptr<LiteralFlagServer> literal;
    if (state.range(0) == 0) {
        grouped = server();
        connectFlags(control.get(), grouped.get());
    } else {
        literal = literalServer();
        connectLiteral(control.get(), literal.get());
    }
    for (auto _ : state) {
        control->onTestChannels();
        control->onTestValues();
    }
    // Only the grouped server is checked afterwards: the last sensor's address, sensorFirst + 999,
    // must read 1.
    if (grouped && grouped->flagAt(AlarmModbusServer::sensorFirst + sensorCount - 1) != 1)
        state.SkipWithError("the last sensor's flag was not written");
}

// No supervisor is involved: the timed loop calls only the config reset, which is the largest of
// the three groups.
void BM_ConfigReset(benchmark::State &state)
{
    std::unique_ptr<AlarmModbusServer> grouped;
    std::unique_ptr<LiteralFlagServer> literal;
    if (state.range(0) == 0)
        grouped = server();
    else
        literal = literalServer();
    for (auto _ : state) {
        if (grouped)
            grouped->resetState(false, false, true);
        else
            literal->resetState(false, false, true);
    }
}

// Times the storing of 16 spectra of 20001 points into the supervisor, apart from any test.
void BM_SetRawData(benchmark::State &state)
{
    std::unique_ptr<AlarmControl> control = setup().control();
    const ChannelsVector &spectra = setup().fullSpectra;
    for (auto _ : state)
        control->setRawData(spectra);
}

void BM_TcpDiscreteInputReads(benchmark::State &state)
{
    // The server is started on a free port; if it is not connected, the benchmark is skipped
    // rather than timed.
    std::unique_ptr<AlarmModbusServer> flags = server();
    flags->tcpPort = freeTcpPort();
    flags->start();
    if (flags->state() != QModbusDevice::ConnectedState) {
        state.SkipWithError("the server did not start");
        return;
    }
    constexpr int inputsPerRead = 2000;
    constexpr int reads = 2000;
    double inputs = 0;
    for (auto _ : state) {
        const QStringList out
                = runModbusClient({"tcp-rate", "127.0.0.1", QString::number(flags->tcpPort), "2",
                                   QString::number(inputsPerRead), QString::number(reads)},
                                  120000);
        // The client's first output line must hold two fields: the number of completed reads,
        // which must equal 2000, and the elapsed seconds. Any other output skips the benchmark and
        // reports the client's whole output.
        const QStringList fields = out.value(0).split(' ');
        if (fields.size() != 2 || fields.at(0).toInt() != reads) {
            state.SkipWithError(qPrintable(out.join(' ')));
            return;
        }
        // With UseManualTime, the recorded time is the client's own measurement, not the wall time
        // spent starting its process.
        state.SetIterationTime(fields.at(1).toDouble());
        // Each iteration counts 2000 x 2000 = 4,000,000 inputs. Because the counter is marked
        // kIsRate, the library reports it divided by the manual time.
        inputs += double(inputsPerRead) * reads;
    }
    state.counters["inputs"] = benchmark::Counter(inputs, benchmark::Counter::kIsRate);
    state.counters["requests"]
            = benchmark::Counter(double(reads) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AcquisitionTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigReset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetRawData)->Unit(benchmark::kNanosecond);
// Three fixed iterations, each of which is itself 2000 requests.
BENCHMARK(BM_TcpDiscreteInputReads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    // The application object exists before any benchmark runs, and so before setup() and the
    // servers build their Qt objects.
    QCoreApplication app(argc, argv);
    // The supervisor's per-arrival information lines are not measured.
    QLoggingCategory::setFilterRules(QStringLiteral("AlarmControl.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
