// The sensor configuration file of a version of 1000 sensors (a formula of
// three coefficients and one variable; every sensor with its three values
// and one dependency on the sensor before it):
// - Export: exportSensorJson() of the version to a file;
// - Import: SensorJsonImport::run() of that file into an empty version, the
//   new sensors removed again between iterations;
// - PythonJson: python3's json.load and json.dumps (indented, sorted keys)
//   of the same file, timed inside the interpreter;
// - Sqlite3Tool: the sqlite3 command-line tool inserting the rows the import
//   makes (sensors, coefficient values, dependencies) in one transaction on
//   a copy of the file (".timer on", the sum of its real times).
#include "configfixture.h"
#include "sensors/sensorjsonexport.h"
#include "sensors/sensorjsonimport.h"
#include "sqlite3tool.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int sensorCount = 1000;

// Built once: a source version with 1000 sensors on an 8-channel device, and an empty target
// version with its own 8-channel device.
struct Fixture
{
    Fixture()
    {
        path = dir.filePath(QStringLiteral("bench_sensorjson.sqlite"));
        jsonPath = dir.filePath(QStringLiteral("bench_sensorjson.json"));
        db = std::make_unique<ConfigFixture>(path);
        source = db->addVersion(QStringLiteral("source"));
        target = db->addVersion(QStringLiteral("target"));
        const QVector<int> channels
                = db->intChannelIds(db->addDevice(source, QStringLiteral("Static"), 8));
        targetChannel = db->intChannelIds(db->addDevice(target, QStringLiteral("Static"), 8))[0];
        formula = db->addFormula(
                QStringLiteral("gauge"),
                {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("offset")},
                {QStringLiteral("T")}, QStringLiteral("result = a*(WL - 1550) + b + offset + T;"));
        db->begin();
        int previous = 0;
        for (int i = 0; i < sensorCount; ++i) {
            ConfigFixture::Sensor s;
            s.name = QStringLiteral("S%1").arg(i);
            // Sensors are dealt round-robin over the 8 channels, with windows 0.4 nm wide every
            // 0.5 nm. For example, i = 17 goes on channel 1 with a window of 1511.0 to 1511.4 nm.
            s.intChannelId = channels[i % channels.size()];
            s.bottom = 1510.0 + (i / channels.size()) * 0.5;
            s.top = s.bottom + 0.4;
            s.formulaId = formula;
            const int id = db->addSensor(source, s);
            // a is 1000 + i and b is 0.5 * i; offset is not set here.
            db->setCoefficient(id, QStringLiteral("a"), 1000.0 + i);
            db->setCoefficient(id, QStringLiteral("b"), 0.5 * i);
            if (previous > 0)
                db->setDependency(id, QStringLiteral("T"), previous, 1);
            previous = id;
        }
        db->commit();
        // The sensor with the lowest id, the first one added, is made to depend on the last one,
        // closing the chain of T dependencies into a ring of 1000.
        db->setDependency(db->scalar(QStringLiteral("SELECT min(idsensor) FROM sensors")).toInt(),
                          QStringLiteral("T"), previous, 1);
        lastId = previous;
    }

    QTemporaryDir dir;
    QString path;
    QString jsonPath;
    std::unique_ptr<ConfigFixture> db;
    int source = -1;
    int target = -1;
    int targetChannel = -1;
    int formula = -1;
    int lastId = 0; // the highest id before any import
};

// The function-local static is built on first use, so whichever benchmark runs first pays for it.
// All benchmarks then share the same database and files.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

void Export(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // An empty string means the export succeeded; otherwise it holds the message.
        const QString problem = exportSensorJson(f.db->connection(), f.source, f.jsonPath);
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
    }
}
BENCHMARK(Export)->Unit(benchmark::kMillisecond)->Iterations(10);

void Import(benchmark::State &state)
{
    Fixture &f = fixture();
    // The file is exported once, outside timing, so the import reads what the source version
    // currently holds.
    exportSensorJson(f.db->connection(), f.source, f.jsonPath);
    QFile file(f.jsonPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray json = file.readAll();
    for (auto _ : state) {
        SensorJsonImport import(f.db->connection(), f.target);
        if (import.run(json) != SensorJsonImport::Imported) {
            state.SkipWithError(qPrintable(import.messages().value(0).text));
            return;
        }
        state.PauseTiming();
        // Sensors with ids above lastId are the ones the import just created. Deleting them
        // empties the target again before the next run.
        f.db->exec(QStringLiteral("DELETE FROM sensors WHERE idsensor > ?"), {f.lastId});
        state.ResumeTiming();
    }
}
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->Iterations(10);

void PythonJson(benchmark::State &state)
{
    Fixture &f = fixture();
    exportSensorJson(f.db->connection(), f.source, f.jsonPath);
    // The script times only json.load and json.dumps inside the interpreter, so interpreter
    // startup is not counted.
    const QString script = QStringLiteral("import json, sys, time\n"
                                          "t = time.perf_counter()\n"
                                          "with open(sys.argv[1], encoding='utf-8') as f:\n"
                                          "    doc = json.load(f)\n"
                                          "text = json.dumps(doc, indent=4, sort_keys=True)\n"
                                          "print('seconds', time.perf_counter() - t)\n");
    static const QRegularExpression printed(QStringLiteral("seconds ([0-9.e-]+)"));
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, f.jsonPath});
        // A run that takes longer than 60 s or exits non-zero stops the benchmark with an error.
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        const QRegularExpressionMatch match
                = printed.match(QString::fromUtf8(python.readAllStandardOutput()));
        state.SetIterationTime(match.captured(1).toDouble());
    }
}
BENCHMARK(PythonJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void Sqlite3Tool(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString copy = f.dir.filePath(QStringLiteral("copy.sqlite"));
    // The arguments are value, formula, coefficient name and sensor id. The coefficient name's id
    // is looked up by formula and name.
    const QString coefficient = QStringLiteral(
            "INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) VALUES (%1, (SELECT "
            "idcoeffname FROM coeffnames WHERE fk_formula = %2 AND name = '%3'), %4);\n");
    QString script = QStringLiteral(".timer on\nBEGIN;\n");
    for (int i = 0; i < sensorCount; ++i) {
        // The new sensor ids continue from lastId: lastId + 1 to lastId + 1000.
        const int id = f.lastId + 1 + i;
        script += QStringLiteral("INSERT INTO sensors (idsensor, name, bottom, top, wl_window, "
                                 "alertthreshold, avarageperiod, preciseaverage, error_value, "
                                 "units, serialnum, adjustableBounds, fk_version, fk_formula, "
                                 "use_switch, fk_intchannel, finderAlgId) VALUES (%1, 'S%2', "
                                 "1510.5, 1510.9, 1, -1000, 1, 1, -9999.25, '', '', 0, %3, %4, "
                                 "0, %5, 3);\n")
                          .arg(id)
                          .arg(i)
                          .arg(f.target)
                          .arg(f.formula)
                          .arg(f.targetChannel);
        // These are the same values the source sensors hold: a = 1000 + i, b = 0.5 * i and offset
        // 0.
        script += coefficient.arg(1000.0 + i).arg(f.formula).arg(QLatin1String("a")).arg(id);
        script += coefficient.arg(0.5 * i).arg(f.formula).arg(QLatin1String("b")).arg(id);
        script += coefficient.arg(0).arg(f.formula).arg(QLatin1String("offset")).arg(id);
    }
    // Dependencies are inserted after every sensor row exists. Sensor i depends on id - 1, and the
    // first depends on lastId + 1000, which rebuilds the ring.
    for (int i = 0; i < sensorCount; ++i) {
        const int id = f.lastId + 1 + i;
        script += QStringLiteral("INSERT INTO sensordepends (fk_owner, fk_thermo, fk_varname, "
                                 "fk_type) VALUES (%1, %2, (SELECT idvarname FROM varnames "
                                 "WHERE fk_formula = %3 AND name = 'T'), (SELECT idtype FROM "
                                 "thermotypes WHERE name = 'Physical value'));\n")
                          .arg(id)
                          .arg(i == 0 ? f.lastId + sensorCount : id - 1)
                          .arg(f.formula);
    }
    script += QStringLiteral("COMMIT;\n");
    for (auto _ : state) {
        // A negative result is treated as a failure of the sqlite3 tool.
        const double seconds = sqlite3RealSeconds(f.path, copy, script);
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
    // The application object exists before the fixture, which is only built lazily inside the
    // first benchmark.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
