// One health supervisor tick into the status strip: 16 system flags, 256
// switch-position cells and 2000 sensor cells set through the strip's
// slots, then the pending repaint run (offscreen), beside a plain
// QTableWidget of as many cells recoloured alike with setBackground().
// Argument 0: every cell changes colour each tick (green/red alternating);
// argument 1: a steady tick that repeats the states of the one before.
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "services/alarmview.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int switchedChannels = 16;
constexpr int positionsPerSwitch = 16; // 256 switch-position cells
constexpr int sensorCells = 2000;
constexpr int stripWidthPx = 1920;

struct Fixture
{
    Fixture()
    {
        const QString path = dir.filePath(QStringLiteral("bench_alarmview.sqlite"));
        db = std::make_unique<ConfigFixture>(path);
        ConfigFixture::Layout layout;
        layout.channels = switchedChannels;
        layout.switchedChannels = switchedChannels;
        layout.positionsPerSwitch = positionsPerSwitch;
        layout.sensors = sensorCells;
        version = db->buildVersion(layout);
        ConfigFixture::openDefaultConnection(path);
    }

    QTemporaryDir dir;
    std::unique_ptr<ConfigFixture> db;
    int version = -1;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool tickValue(int tick, bool steady)
{
    return steady || tick % 2 == 0;
}

void StatusStripTick(benchmark::State &state)
{
    DbConfigProvider provider(fixture().version);
    AlarmView view(false, &provider);
    view.resize(stripWidthPx, AlarmView::cellSizePx);
    view.show();
    QApplication::processEvents();
    if (view.columnCount() != 16 + switchedChannels + 256 + sensorCells) {
        state.SkipWithError("unexpected layout");
        return;
    }
    const bool steady = state.range(0) == 1;
    int tick = 0;
    for (auto _ : state) {
        const bool good = tickValue(tick++, steady);
        view.setDeviceConnected(good);
        view.setCommandConnected(good);
        view.setDeviceValid(good);
        view.setSwitchesValid(good);
        view.setSpectrumReceived(good);
        view.setDataReceived(good);
        view.setTcpAbort(!good);
        view.setAcquisitionState(good);
        for (int channel = 0; channel < switchedChannels; ++channel) {
            for (int position = 0; position < positionsPerSwitch; ++position)
                view.setSwitchChannelValid(channel, position, good);
        }
        view.setChannelsValid(good);
        for (int sensor = 0; sensor < sensorCells; ++sensor)
            view.setSensorValid(0, 0, sensor, good, good);
        view.setSensorsFound(good);
        view.setSensorsCalculated(good);
        view.setSensorsValid(good);
        QApplication::processEvents();
    }
}
BENCHMARK(StatusStripTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PlainTableWidgetTick(benchmark::State &state)
{
    const int columns = 16 + switchedChannels + 256 + sensorCells;
    QTableWidget view(1, columns);
    view.resize(stripWidthPx, AlarmView::cellSizePx);
    for (int column = 0; column < columns; ++column) {
        view.setColumnWidth(column, AlarmView::cellSizePx);
        auto *cell = new QTableWidgetItem;
        cell->setFlags(Qt::NoItemFlags);
        cell->setBackground(QBrush(Qt::lightGray));
        view.setItem(0, column, cell);
    }
    view.show();
    QApplication::processEvents();
    const QBrush green(Qt::darkGreen);
    const QBrush red(Qt::red);
    const bool steady = state.range(0) == 1;
    int tick = 0;
    for (auto _ : state) {
        const QBrush &brush = tickValue(tick++, steady) ? green : red;
        // The same cells the strip's tick touches: system flags, then the
        // switch positions and the sensors behind the channel cells.
        for (int column = 0; column < 16; ++column)
            view.item(0, column)->setBackground(brush);
        for (int column = 16 + switchedChannels; column < columns; ++column)
            view.item(0, column)->setBackground(brush);
        QApplication::processEvents();
    }
}
BENCHMARK(PlainTableWidgetTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
