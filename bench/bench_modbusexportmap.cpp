// Adding 1000 sensors at once to the value-export map of a version that
// holds 1000 sensors:
// - AddSupervisers: ModBusServerWidget::AddSensorSuperviser() with every
//   sensor ticked in the picker (answered through the prompt), from the
//   picker's tree to the re-read table and the map sent out; the new rows are
//   removed again between iterations;
// - Sqlite3Tool: the sqlite3 command-line tool running the same 1000
//   inserts in one transaction on a copy of the file (".timer on", the sum of
//   its real times).
#include "configfixture.h"
#include "services/modbusserverwidget.h"
#include "sqlite3tool.h"
#include "tests/app/scriptedprompt.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int versionSensors = 1000;

struct Fixture
{
    Fixture()
    {
        path = dir.filePath(QStringLiteral("bench_modbusexportmap.sqlite"));
        db = std::make_unique<ConfigFixture>(path);
        ConfigFixture::Layout layout;
        layout.channels = 8;
        layout.sensors = versionSensors;
        version = db->buildVersion(layout);
        ConfigFixture::openDefaultConnection(path);
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ConfigFixture> db;
    int version = -1;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

int mapRows()
{
    QSqlQuery query;
    query.exec(QStringLiteral("SELECT count(*) FROM sensorsupervisers"));
    return query.next() ? query.value(0).toInt() : -1;
}

void AddSupervisers(benchmark::State &state)
{
    Fixture &f = fixture();
    ScriptedPrompt prompt;
    prompt.beforeExec = [&prompt](QDialog *picker) {
        checkPickerSensors(picker, [](const QString &) { return true; });
        prompt.answer(int(QDialog::Accepted));
    };
    ModBusServerWidget tab(nullptr, f.version, &prompt);
    QString lastMessage;
    QObject::connect(&tab, &ModBusServerWidget::logMessage,
                     [&lastMessage](const QString &text) { lastMessage = text; });
    for (auto _ : state) {
        tab.AddSensorSuperviser();
        state.PauseTiming();
        if (mapRows() != versionSensors) {
            state.SkipWithError(
                    qPrintable(QStringLiteral("the rows did not land: ") + lastMessage));
            return;
        }
        QSqlQuery().exec(QStringLiteral("DELETE FROM sensorsupervisers"));
        tab.setVersion(f.version);
        state.ResumeTiming();
    }
}
BENCHMARK(AddSupervisers)->Unit(benchmark::kMillisecond)->Iterations(5);

void Sqlite3Tool(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString copy = f.dir.filePath(QStringLiteral("copy.sqlite"));
    QSqlQuery ids;
    ids.prepare(QStringLiteral("SELECT idsensor FROM sensors WHERE fk_version = ? "
                               "ORDER BY idsensor"));
    ids.addBindValue(f.version);
    ids.exec();
    QString script = QStringLiteral(".timer on\nBEGIN;\n");
    int offset = 0;
    while (ids.next()) {
        script += QStringLiteral("INSERT INTO sensorsupervisers (fk_sensor, fk_data_kind, "
                                 "fk_modbus_table, data_offset, fk_version) VALUES "
                                 "(%1, 1, 4, %2, %3);\n")
                          .arg(ids.value(0).toInt())
                          .arg(offset)
                          .arg(f.version);
        offset += 2;
    }
    script += QStringLiteral("COMMIT;\n");
    for (auto _ : state) {
        const double seconds = sqlite3RealSeconds(f.path, copy, script);
        if (seconds < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(Sqlite3Tool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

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
