// The sensor table's judgement for versions of 200, 1000 and 5000 sensors
// (8 channels, 2 switches x 16 positions, overlaps, inactive sensors and
// suppliers, missing dependencies; tests/sensors/colortablefixture.h):
// - Gate: allowsAcquisition() on a selected version, the database unchanged;
// - GateAfterEdit: the first answer after a write on the model's connection,
//   which judges the whole version again;
// - Repaint: one synchronous repaint of a 1600 x 900 offscreen table view with
//   the sensor editor's delegates;
// - PerRowRepaint: the same repaint with a model that runs the row checks
//   one statement at a time for every painted cell (the yardstick);
// - Sqlite3Tool: the sqlite3 command-line tool finding every invalid id with
//   one set-based query on the same file (".timer on", its real time).
#include "configfixture.h"
#include "sensors/finderalgiddelegate.h"
#include "sensors/sensorscolortablemodel.h"
#include "sensors/spinboxdelegate.h"
#include "sensors/stringbooldelegate.h"
#include "colortablefixture.h"

#include <QApplication>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString dbPath;

// One file with a version per sensor count, opened as the default connection.
int versionFor(int sensors)
{
    static QTemporaryDir dir;
    static std::unique_ptr<ConfigFixture> db;
    static QMap<int, int> versions;
    if (!db) {
        dbPath = dir.filePath(QStringLiteral("bench_colortablemodel.sqlite"));
        db = std::make_unique<ConfigFixture>(dbPath);
        for (int count : {200, 1000, 5000})
            versions.insert(count, buildJudgedVersion(*db, count));
        ConfigFixture::openDefaultConnection(dbPath);
    }
    return versions.value(sensors, -1);
}

// The row checks one statement at a time, each time a cell asks for its
// background: what the table costs without the set-based judgement.
class PerRowModel : public SensorsColorTableModel
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::BackgroundRole || !index.isValid())
            return QSqlRelationalTableModel::data(index, role);
        const QVariant id = QSqlRelationalTableModel::data(this->index(index.row(), 0));
        static const char *const checks[] = {
                "SELECT t1.idsensor FROM sensors as t1 CROSS JOIN sensors as t2 WHERE t1.idsensor "
                "!= t2.idsensor AND ((t1.use_switch = 0 AND t1.fk_intchannel IS NOT NULL) OR "
                "(t1.use_switch = 1 AND t1.fk_switch IS NOT NULL AND t1.fk_channel IS NOT NULL)) "
                "AND ((t2.use_switch = 0 AND t2.fk_intchannel IS NOT NULL) OR (t2.use_switch = 1 "
                "AND t2.fk_switch IS NOT NULL AND t2.fk_channel IS NOT NULL)) AND "
                "(t1.fk_intchannel = t2.fk_intchannel OR t1.fk_intchannel IS NULL OR "
                "t2.fk_intchannel IS NULL) AND (t1.fk_switch = t2.fk_switch OR (t1.fk_switch IS "
                "NULL AND t2.fk_switch IS NULL)) AND (t1.fk_channel = t2.fk_channel OR "
                "(t1.fk_channel IS NULL AND t2.fk_channel IS NULL)) AND t1.fk_version = "
                "t2.fk_version AND t1.active = 1 AND t2.active = 1 AND t1.bottom <= t2.top AND "
                "t1.top >= t2.bottom AND t1.idsensor = ?",
                "SELECT idsensor FROM sensors WHERE idsensor = ? AND bottom >= top",
                "SELECT sensordepends.iddepend FROM sensordepends, sensors WHERE "
                "sensordepends.fk_owner = ? AND (sensordepends.fk_thermo | sensordepends.fk_type "
                "IS NULL) AND (sensors.idsensor = ? AND sensors.active == true)",
                "SELECT sensordepends.fk_thermo FROM sensordepends, sensors LEFT JOIN sensors s ON "
                "s.idsensor = sensordepends.fk_thermo WHERE sensordepends.fk_owner = ? AND "
                "(sensordepends.fk_thermo | sensordepends.fk_type IS NOT NULL) AND "
                "(sensors.idsensor = ? AND sensors.active == true) AND COALESCE(s.active, 0) = 0",
        };
        for (const char *check : checks) {
            QSqlQuery query(database());
            query.prepare(QLatin1String(check));
            for (int i = QString::fromLatin1(check).count(QLatin1Char('?')); i > 0; --i)
                query.addBindValue(id);
            if (query.exec() && query.next())
                return invalidColor;
        }
        return QSqlRelationalTableModel::data(index, role);
    }
};

// The sensor editor's table: its delegates on a 1600 x 900 view.
struct Table
{
    explicit Table(SensorsColorTableModel *model)
        : model(model)
    {
        view.setModel(model);
        for (const char *bound : {"bottom", "top"})
            view.setItemDelegateForColumn(model->fieldIndex(QLatin1String(bound)),
                                          new SpinBoxDelegate(8, &view));
        for (const char *flag : {"use_switch", "preciseaverage", "adjustableBounds", "active"})
            view.setItemDelegateForColumn(model->fieldIndex(QLatin1String(flag)),
                                          new StringBoolDelegate(&view));
        view.setItemDelegateForColumn(model->fieldIndex(QStringLiteral("finderAlgId")),
                                      new FinderAlgIdDelegate(&view));
        view.resize(1600, 900);
        view.show();
        QApplication::processEvents();
    }
    std::unique_ptr<SensorsColorTableModel> model;
    QTableView view;
};

void Gate(benchmark::State &state)
{
    SensorsColorTableModel model;
    model.setVersion(versionFor(int(state.range(0))));
    bool allowed = model.allowsAcquisition(); // judged once for the unchanged file
    for (auto _ : state) {
        allowed = model.allowsAcquisition();
        benchmark::DoNotOptimize(allowed);
    }
    if (allowed)
        state.SkipWithError("the fixture has no invalid sensor");
}
BENCHMARK(Gate)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void GateAfterEdit(benchmark::State &state)
{
    SensorsColorTableModel model;
    model.setVersion(versionFor(int(state.range(0))));
    QSqlQuery touch;
    touch.prepare(QStringLiteral("UPDATE sensors SET name = name WHERE idsensor = ?"));
    touch.addBindValue(model.index(0, 0).data());
    for (auto _ : state) {
        state.PauseTiming();
        touch.exec();
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.allowsAcquisition());
    }
}
BENCHMARK(GateAfterEdit)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void repaint(benchmark::State &state, SensorsColorTableModel *model)
{
    model->setVersion(versionFor(int(state.range(0))));
    Table table(model);
    table.view.viewport()->repaint(); // verdicts of the unchanged file
    for (auto _ : state)
        table.view.viewport()->repaint();
}

void Repaint(benchmark::State &state)
{
    repaint(state, new SensorsColorTableModel);
}
BENCHMARK(Repaint)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void PerRowRepaint(benchmark::State &state)
{
    repaint(state, new PerRowModel);
}
BENCHMARK(PerRowRepaint)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The checks of every sensor of the version in one statement.
void Sqlite3Tool(benchmark::State &state)
{
    const QString version = QString::number(versionFor(int(state.range(0))));
    const QString sql
            = QStringLiteral(
                      "SELECT count(*) FROM (SELECT t1.idsensor FROM sensors as t1 CROSS JOIN "
                      "sensors as t2 "
                      "WHERE t1.idsensor != t2.idsensor AND ((t1.use_switch = 0 AND "
                      "t1.fk_intchannel IS NOT "
                      "NULL) OR (t1.use_switch = 1 AND t1.fk_switch IS NOT NULL AND t1.fk_channel "
                      "IS NOT "
                      "NULL)) AND ((t2.use_switch = 0 AND t2.fk_intchannel IS NOT NULL) OR "
                      "(t2.use_switch = "
                      "1 AND t2.fk_switch IS NOT NULL AND t2.fk_channel IS NOT NULL)) AND "
                      "(t1.fk_intchannel = t2.fk_intchannel OR t1.fk_intchannel IS NULL OR "
                      "t2.fk_intchannel IS NULL) AND t1.fk_switch IS t2.fk_switch AND "
                      "t1.fk_channel IS "
                      "t2.fk_channel AND t1.fk_version = t2.fk_version AND t1.active = 1 AND "
                      "t2.active = 1 "
                      "AND t1.bottom <= t2.top AND t1.top >= t2.bottom AND t1.fk_version = %1 "
                      "UNION SELECT idsensor FROM sensors WHERE fk_version = %1 AND bottom >= top "
                      "UNION SELECT d.fk_owner FROM sensordepends d JOIN sensors o ON o.idsensor = "
                      "d.fk_owner LEFT JOIN sensors s ON s.idsensor = d.fk_thermo WHERE "
                      "o.fk_version = %1 "
                      "AND o.active = 1 AND ((d.fk_thermo | d.fk_type) IS NULL OR "
                      "COALESCE(s.active, 0) "
                      "= 0));")
                      .arg(version);
    static const QRegularExpression realTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto _ : state) {
        QProcess tool;
        // The tool times statements read from its input only.
        tool.start(QStringLiteral("sqlite3"), {dbPath});
        tool.write(QStringLiteral(".timer on\n%1\n").arg(sql).toUtf8());
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        const QString output = QString::fromUtf8(tool.readAllStandardOutput());
        const QRegularExpressionMatch match = realTime.match(output);
        if (!match.hasMatch()) {
            state.SkipWithError("sqlite3 printed no time");
            return;
        }
        state.SetIterationTime(match.captured(1).toDouble());
        state.counters["invalid"] = output.section(QLatin1Char('\n'), 0, 0).toDouble();
    }
}
BENCHMARK(Sqlite3Tool)
        ->Arg(200)
        ->Arg(1000)
        ->Arg(5000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConfigFixture::closeDefaultConnection();
    return 0;
}
