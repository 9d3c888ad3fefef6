// One health supervisor tick into the status strip: 16 system flags, 256
// switch-position cells and 2000 sensor cells set through the strip's
// slots, then the pending repaint run (offscreen), beside a plain
// QTableWidget of as many cells recoloured alike with setBackground().
// Argument 0: every cell changes colour each tick (green/red alternating);
// argument 1: a steady tick that repeats the states of the one before.
//
// HealthSetUp: the main window on a version of 1000 sensors and 256 switch
// channels, each with a health-flag address, switching supervision on from
// the settings being saved (the settings dialog's settingsChanged) until the
// supervisor's first status poll reaches a listener on the status port:
// supervisor, flag server with its four lists and the status strip, all
// read from the database. Switching it off again is not timed.
//
// SwitchChannelFlagRepaint: one repaint of the "Alarm ModBus" editor's
// 256-row switch-channel flag table. First argument 0: the names ("S1 [4]")
// looked up at the previous repaint; 1: right after the editor handed over
// a new list, which drops them (two look-ups a row shown). Second argument
// 0: the editor at 1920 x 1080, the rows that fit shown; 1: all 256 rows
// shown.
// PlainFlagTableRepaint: the yardstick of the all-rows case, a plain
// QTableView with the same cells and viewport size.
// SqliteJoinNames: the sqlite3 tool's one JOIN giving the same 256 names,
// the tool's own time.
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/settingsdialog.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "services/alarmmodbusserver.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/alarmview.h"
#include "services/modbussupervisersmodel.h"
#include "sqlite3tool.h"
#include "tests/app/scriptedprompt.h"

#include "modbusclientprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int switchedChannels = 16;
constexpr int positionsPerSwitch = 16; // 256 switch-position cells
constexpr int sensorCells = 2000;
constexpr int stripWidthPx = 1920;
constexpr int flaggedSensors = 1000;
constexpr int waitMs = 20000;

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

// A version of 16 channels with a 16-position switch each and 1000 sensors,
// every switch channel and sensor with a health-flag address.
struct FlaggedFixture
{
    FlaggedFixture()
    {
        path = dir.filePath(QStringLiteral("bench_healthsetup.sqlite"));
        ConfigFixture db(path);
        ConfigFixture::Layout layout;
        layout.channels = switchedChannels;
        layout.switchedChannels = switchedChannels;
        layout.positionsPerSwitch = positionsPerSwitch;
        layout.sensors = flaggedSensors;
        version = db.buildVersion(layout);
        ConfigFixture::openDefaultConnection(path);
        {
            const DbConfigProvider provider(version);
            db.begin();
            int offset = AlarmModbusServer::swChannelFirst;
            for (const IntChannelDef &channel : provider.channelsDefinition) {
                for (const ChannelDef &position : channel.switchChannels)
                    db.addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, position.id,
                                          ModbusTableDiscreteInputs, offset++);
            }
            offset = AlarmModbusServer::sensorFirst;
            for (const ConfigSensor &sensor : provider.getConfigSensors())
                db.addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensor.sensorId,
                                      ModbusTableDiscreteInputs, offset++);
            db.commit();
        }
        error = db.error();
    }

    QTemporaryDir dir;
    QString path;
    int version = -1;
    QString error;
};

FlaggedFixture &flagged()
{
    static FlaggedFixture f;
    return f;
}

void writeSettings(const QVariantMap &values)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// True once the supervisor's poll has connected to `peer`.
bool waitForPoll(QTcpServer &peer)
{
    QElapsedTimer clock;
    clock.start();
    while (!peer.hasPendingConnections() && clock.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return peer.hasPendingConnections();
}

void HealthSetUp(benchmark::State &state)
{
    FlaggedFixture &fixture = flagged();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    QFile::remove(settingsFilePath());
    writeSettings({{QStringLiteral("core/configuration_number"), fixture.version},
                   {QStringLiteral("alarm_service/tcp_port"), freeTcpPort()}});
    ConfigFixture::openDefaultConnection(fixture.path);
    ScriptedPrompt prompt; // any box would stop the run
    auto window = std::make_unique<MainWindow>(nullptr, &prompt);
    auto *dialog = window->findChild<SettingsDialog *>();
    QApplication::processEvents();
    prompt.clear();

    for (auto _ : state) {
        state.PauseTiming();
        // A new peer each time: a poll of the last round still retrying
        // finds its port closed.
        auto statusPeer = std::make_unique<QTcpServer>();
        statusPeer->listen(QHostAddress::LocalHost);
        writeSettings({{QStringLiteral("alarm_service/run_alarm_sender"), true},
                       {QStringLiteral("alarm_service/status_port"), statusPeer->serverPort()}});
        state.ResumeTiming();

        emit dialog->settingsChanged();
        const bool polled = waitForPoll(*statusPeer);

        state.PauseTiming();
        if (!polled || !window->findChild<AlarmView *>() || !prompt.requests().isEmpty()) {
            state.SkipWithError("no first poll");
            break;
        }
        statusPeer.reset();
        writeSettings({{QStringLiteral("alarm_service/run_alarm_sender"), false}});
        emit dialog->settingsChanged();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    window.reset();
    QFile::remove(settingsFilePath());
}
BENCHMARK(HealthSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The names the sqlite3 tool's JOIN gives, in the order of the editor's
// table (by offset).
const QString joinNamesSql = QStringLiteral(
        "SELECT s.name || ' [' || c.number || ']' FROM alarmswchannelsupervisers a "
        "JOIN channels c ON c.idchannel = a.fk_swchannel "
        "JOIN switches s ON s.idswitch = c.fk_switch "
        "WHERE a.fk_version = %1 ORDER BY a.data_offset;");

// The flag editor on the flagged configuration, its switch-channel flag
// table with every row fetched.
struct LoadedFlagEditor
{
    LoadedFlagEditor()
        : fixture(flagged())
        , opened(ConfigFixture::openDefaultConnection(fixture.path))
        , editor(nullptr, fixture.version)
        , view(editor.findChild<QTableView *>(QStringLiteral("tableViewSwChannelSupervisers")))
        , model(qobject_cast<ModbusSwChannelSupervisersModel *>(view->model()))
    {
        while (model->canFetchMore())
            model->fetchMore();
    }

    FlaggedFixture &fixture;
    bool opened;
    AlarmModbusSettingsWidget editor;
    QTableView *view;
    ModbusSwChannelSupervisersModel *model;
};

void SwitchChannelFlagRepaint(benchmark::State &state)
{
    LoadedFlagEditor loaded;
    AlarmModbusSettingsWidget &editor = loaded.editor;
    QTableView *view = loaded.view;
    ModbusSwChannelSupervisersModel *model = loaded.model;
    const int rows = model->rowCount();
    const bool allRows = state.range(1) == 1;
    if (allRows) {
        // Tall enough for every row.
        const int rowHeight = view->verticalHeader()->defaultSectionSize();
        editor.resize(800, rows * rowHeight + 400);
        view->setMinimumHeight(rows * rowHeight + view->horizontalHeader()->height() + 4);
    } else {
        editor.resize(1920, 1080);
    }
    editor.show();
    QApplication::processEvents();
    if (allRows && (view->rowAt(view->viewport()->height() - 1) != -1 || view->rowAt(0) != 0)) {
        state.SkipWithError("not every row is visible");
        return;
    }

    // The same names as the JOIN, row by row.
    QStringList joined;
    QSqlQuery query;
    if (!query.exec(joinNamesSql.arg(loaded.fixture.version))) {
        state.SkipWithError("the JOIN failed");
        return;
    }
    while (query.next())
        joined << query.value(0).toString();
    const int nameColumn = model->fieldIndex(QStringLiteral("fk_swchannel"));
    QStringList shown;
    for (int row = 0; row < rows; ++row)
        shown << model->data(model->index(row, nameColumn)).toString();
    if (rows != switchedChannels * positionsPerSwitch || shown != joined) {
        state.SkipWithError("the table does not show the JOIN's names");
        return;
    }

    QVector<ModbusSuperviser> sensors, intChannels, swChannels, systems;
    editor.getSupervisersFromDB(sensors, intChannels, swChannels, systems);
    const bool afterListUpdate = state.range(0) == 1;
    for (auto _ : state) {
        if (afterListUpdate) {
            state.PauseTiming();
            model->setSupervisers(swChannels);
            state.ResumeTiming();
        }
        view->viewport()->repaint();
    }
    state.counters["rows"] = rows;
    state.counters["shown"] = view->rowAt(view->viewport()->height() - 1) < 0
            ? rows - view->rowAt(0)
            : view->rowAt(view->viewport()->height() - 1) - view->rowAt(0) + 1;
}
BENCHMARK(SwitchChannelFlagRepaint)
        ->Args({0, 0})
        ->Args({1, 0})
        ->Args({0, 1})
        ->Args({1, 1})
        ->Unit(benchmark::kMillisecond);

// The yardstick of the repaint above with every row shown: a plain
// QTableView on a QStandardItemModel holding the same texts and background
// colours, with the same columns, rows and viewport size.
void PlainFlagTableRepaint(benchmark::State &state)
{
    LoadedFlagEditor loaded;
    AlarmModbusSettingsWidget &editor = loaded.editor;
    QTableView *view = loaded.view;
    ModbusSwChannelSupervisersModel *model = loaded.model;
    const int rows = model->rowCount();
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    editor.resize(800, rows * rowHeight + 400);
    view->setMinimumHeight(rows * rowHeight + view->horizontalHeader()->height() + 4);
    editor.show();
    QApplication::processEvents();

    QStandardItemModel plain(rows, model->columnCount());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            auto *item = new QStandardItem(model->data(index).toString());
            const QVariant background = model->data(index, Qt::BackgroundRole);
            if (background.isValid())
                item->setBackground(background.value<QBrush>());
            plain.setItem(row, column, item);
        }
    }
    QTableView table;
    table.setHorizontalScrollBarPolicy(view->horizontalScrollBarPolicy());
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // every row is shown
    table.setModel(&plain);
    table.verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int column = 0; column < model->columnCount(); ++column) {
        table.setColumnWidth(column, view->columnWidth(column));
        table.setColumnHidden(column, view->isColumnHidden(column));
    }
    table.show();
    QApplication::processEvents();
    const QSize wanted = view->viewport()->size();
    // The headers settle their size once shown, which moves the viewport.
    for (int attempt = 0; attempt < 3 && table.viewport()->size() != wanted; ++attempt) {
        table.resize(table.size() + wanted - table.viewport()->size());
        QApplication::processEvents();
    }
    if (table.viewport()->size() != wanted) {
        state.SkipWithError("the plain table's viewport differs in size");
        return;
    }
    for (auto _ : state)
        table.viewport()->repaint();
    state.counters["rows"] = rows;
    state.counters["viewport_px"] = double(wanted.width()) * wanted.height();
}
BENCHMARK(PlainFlagTableRepaint)->Unit(benchmark::kMillisecond);

void SqliteJoinNames(benchmark::State &state)
{
    FlaggedFixture &fixture = flagged();
    const QString copy = fixture.dir.filePath(QStringLiteral("join_copy.sqlite"));
    const QString sql = joinNamesSql.arg(fixture.version);
    const QString script = QStringLiteral(".timer on\n") + sql + QLatin1Char('\n');
    for (auto _ : state) {
        const double seconds = sqlite3RealSeconds(fixture.path, copy, script);
        if (seconds < 0) {
            state.SkipWithError("the sqlite3 tool failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(SqliteJoinNames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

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
