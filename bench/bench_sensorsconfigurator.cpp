// A batch of 255 new sensors (the batch dialog's limit) on a formula of
// three coefficients and one variable, into a version that holds 1000:
// - AddSensors: SensorsConfigurator::addSensors(), the dialog filled and
//   accepted through the prompt, up to the re-read table with the last new
//   sensor current; the new sensors are removed again between iterations;
// - Sqlite3Tool: the sqlite3 command-line tool running the same inserts (the
//   sensors, their coefficient and dependency rows) in one transaction on a
//   copy of the file (".timer on", the sum of its real times).
#include "configfixture.h"
#include "configuratorfixture.h"
#include "sqlite3tool.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int versionSensors = 1000;
constexpr int batchSensors = 255;

struct Fixture
{
    Fixture()
    {
        path = dir.filePath(QStringLiteral("bench_sensorsconfigurator.sqlite"));
        db = std::make_unique<ConfigFixture>(path);
        ConfigFixture::Layout layout;
        layout.channels = 8;
        layout.sensors = versionSensors;
        version = db->buildVersion(layout);
        // The first formula of the dialog's list, made before any other.
        formula = db->scalar(QStringLiteral("SELECT min(idformula) FROM formuls")).toInt();
        db->exec(QStringLiteral("DELETE FROM coeffnames WHERE fk_formula = ?"), {formula});
        db->exec(QStringLiteral("DELETE FROM varnames WHERE fk_formula = ?"), {formula});
        for (const char *name : {"a", "b", "offset"})
            db->exec(QStringLiteral("INSERT INTO coeffnames (name, fk_formula) VALUES (?, ?)"),
                     {QLatin1String(name), formula});
        db->exec(QStringLiteral("INSERT INTO varnames (name, fk_formula) VALUES ('T', ?)"),
                 {formula});
        channel = db->scalar(QStringLiteral("SELECT min(idchannel) FROM intchannels i JOIN "
                                            "devices d ON d.iddevice = i.fk_device "
                                            "WHERE d.fk_version = ?"),
                             {version})
                          .toInt();
        lastId = db->scalar(QStringLiteral("SELECT max(idsensor) FROM sensors")).toInt();
        ConfigFixture::openDefaultConnection(path);
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ConfigFixture> db;
    int version = -1;
    int formula = -1;
    int channel = -1;
    int lastId = 0; // the highest id before any batch
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void AddSensors(benchmark::State &state)
{
    Fixture &f = fixture();
    ConfiguratorHost host;
    host.editor->setOptionsVersion(f.version);
    BatchChoice choice;
    choice.count = batchSensors;
    host.prompt.fill = [&choice](QDialog *dialog) { fillBatchDialog(dialog, choice); };
    QString lastMessage;
    QObject::connect(host.editor.get(), &SensorsConfigurator::logMessage,
                     [&lastMessage](const QString &text) { lastMessage = text; });
    for (auto _ : state) {
        host.prompt.answer(int(QDialog::Accepted));
        host.editor->addSensors();
        state.PauseTiming();
        // On the editor's connection: the panes keep reads open on the file.
        QSqlQuery query;
        query.prepare(QStringLiteral("SELECT count(*) FROM sensors WHERE idsensor > ?"));
        query.addBindValue(f.lastId);
        const int made = query.exec() && query.next() ? query.value(0).toInt() : -1;
        query.finish();
        if (made != batchSensors) {
            state.SkipWithError(
                    qPrintable(QStringLiteral("the batch did not land: ") + lastMessage));
            return;
        }
        query.prepare(QStringLiteral("DELETE FROM sensors WHERE idsensor > ?"));
        query.addBindValue(f.lastId);
        query.exec();
        state.ResumeTiming();
    }
}
BENCHMARK(AddSensors)->Unit(benchmark::kMillisecond)->Iterations(10);

void Sqlite3Tool(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString copy = f.dir.filePath(QStringLiteral("copy.sqlite"));
    QString script = QStringLiteral("BEGIN;\n");
    for (int i = 0; i < batchSensors; ++i)
        script += QStringLiteral("INSERT INTO sensors (name, bottom, top, fk_version, "
                                 "fk_intchannel, use_switch, finderAlgId, error_value, "
                                 "fk_formula, wl_window) VALUES ('Unknown', 1500.0, 1600.0, "
                                 "%1, %2, 0, 2, 77.0, %3, 2.5);\n")
                          .arg(f.version)
                          .arg(f.channel)
                          .arg(f.formula);
    script += QStringLiteral(
                      "INSERT INTO coeffvalues (fk_coeffname, fk_sensor, value) SELECT "
                      "c.idcoeffname, s.idsensor, CASE WHEN c.name = 'offset' THEN 0 END FROM "
                      "sensors s JOIN coeffnames c ON c.fk_formula = s.fk_formula "
                      "WHERE s.idsensor > %1;\n"
                      "INSERT INTO sensordepends (fk_varname, fk_owner) SELECT v.idvarname, "
                      "s.idsensor FROM sensors s JOIN varnames v ON v.fk_formula = s.fk_formula "
                      "WHERE s.idsensor > %1;\nCOMMIT;\n")
                      .arg(f.lastId);
    for (auto _ : state) {
        const double seconds = sqlite3ToolSeconds(f.path, copy, script);
        if (seconds < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(Sqlite3Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
