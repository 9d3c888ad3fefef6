// Modbus passes over 8 channels against the local Modbus TCP peer
// (tests/peers/modbusinterrogator.py, python3-pymodbus), with a 1 ms period
// so that every pass is emitted as soon as it is complete: passes/s. The
// peer, one request in flight, bounds the figure.
#include "acquisition/modbus/modbusdatareader.h"
#include "tests/peers/scriptedpeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int channelCount = 8;

void BM_ModbusPasses(benchmark::State &state)
{
    ScriptedPeer peer(QStringLiteral("modbusinterrogator.py"));
    if (!peer.start()) {
        state.SkipWithError(qPrintable(peer.errorString()));
        return;
    }
    for (int k = 0; k < channelCount; ++k) {
        QByteArray line = "set " + QByteArray::number(1001 + 256 * k);
        for (int j = 0; j < 5; ++j) {
            const float nm = 1510.0f + 10.0f * float(j) + float(k);
            quint32 bits;
            std::memcpy(&bits, &nm, sizeof bits);
            line += ' ' + QByteArray::number(bits & 0xffff) + ' ' + QByteArray::number(bits >> 16);
        }
        peer.ask(line);
    }
    QVector<int> ids;
    for (int k = 0; k < channelCount; ++k)
        ids.append(k + 1);
    ModbusDataReader reader(QHostAddress::LocalHost, 0, 0, 1, DeviceModbus1Hz, ids,
                            SearchParamsVector(), QByteArray(), QByteArray());
    reader.setModbusPort(peer.port());
    QEventLoop loop;
    int channelsSeen = 0;
    QObject::connect(&reader, &DataReader::getRawSensors, &loop,
                     [&](const ChannelsVector &channels) {
                         channelsSeen += channels.size();
                         loop.quit();
                     });
    QTimer::singleShot(0, &reader, &ModbusDataReader::restart);
    loop.exec(); // connected, first pass out
    for (auto _ : state)
        loop.exec();
    reader.stop();
    benchmark::DoNotOptimize(channelsSeen);
    state.counters["passes/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ModbusPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
