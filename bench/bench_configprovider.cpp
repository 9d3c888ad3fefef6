// Loading one configuration version: DbConfigProvider construction for 100,
// 1000 and 5000 sensors behind 64 switch positions (4 channels with a
// 16-position switch each), next to the sqlite3 command-line tool running the
// same statements, with the same values, in one transaction as the provider
// does, on the same file. The tool's figure is one process run (start-up
// included); BM_Sqlite3Startup gives the cost of a run with no statement, to
// read the difference against. The second argument of the provider runs is
// the switch type: 0 "TCP", 1 "Classic", a serial switch, for which the
// provider lists the serial ports once per load (BM_ListSerialPorts).
// BM_ProviderLargeParams loads a version of one channel whose `finder_params`
// text is about 10 MB (the usual keys plus a large filler array): the cost of
// reading that text into the search parameters.
#include "config/dbconfigprovider.h"
#include "configfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSerialPortInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

namespace {

// Four channels, each behind a 16-position switch, give the 64 switch positions that every sensor
// count is spread over.
constexpr int channelCount = 4;
constexpr int positionsPerSwitch = 16;
// 10 MiB, that is 10485760 bytes, the size that largeParamsText grows its text to.
constexpr int largeParamsBytes = 10 * 1024 * 1024;

// One built database file and the configuration version the fixture wrote into it.
struct BenchDatabase
{
    QString file;
    int version = 0;
    // Empty until get() first loads the provider on this database; largeParams() never fills it.
    QString script; // the provider's statements for the sqlite3 tool
};

// Rebuilds the provider's statements as one sqlite3 script, with the ids (version, device,
// switches, positions, sensors) read back from an already loaded provider, so the tool runs the
// same values in one BEGIN/COMMIT transaction; each statement ends with its own line feed and
// holds none inside, which BM_QtSqlSameQueries relies on.
QString sensorStatements(const DbConfigProvider &provider)
{
    QString sql;
    QTextStream out(&sql);
    const int v = provider.version;
    out << "BEGIN;\n";
    out << "SELECT a.iddevice, a.deviceip, a.deviceport, a.auxport, a.channelsnumber, "
           "b.typename FROM devices a, devicetypes b WHERE a.fk_version = "
        << v << " AND fk_devicetypes = b.iddevicetypes;\n";
    out << "SELECT idchannel, number FROM intchannels WHERE fk_device = " << provider.deviceId
        << " ORDER BY 2;\n";
    out << "SELECT name FROM sqlite_master WHERE type IN ('table', 'view');\n";
    out << "SELECT s.idswitch, s.comport, s.fk_intchannel, s.name, t.name FROM switches AS s "
           "INNER JOIN switchtypes AS t ON s.fk_type = t.idtype WHERE fk_version = "
        << v << " AND fk_device_id = " << provider.deviceId << ";\n";
    // Only channels with a switch id above zero list their positions here.
    for (const IntChannelDef &channel : provider.channelsDefinition) {
        if (channel.switchId > 0)
            out << "SELECT idchannel, number FROM channels WHERE fk_switch = " << channel.switchId
                << " ORDER BY 2;\n";
    }
    out << "SELECT a.iddevice, b.idchannel, c.params FROM devices a, intchannels b, "
           "finder_params c WHERE a.fk_version = "
        << v << " AND b.fk_device = a.iddevice AND c.idparam = b.fk_param ORDER BY b.number;\n";
    // Unlike the loop above, this one takes every channel, and for each of its positions one
    // sensors query; with 4 channels of 16 positions that is 64 sensor queries whatever the sensor
    // count.
    for (const IntChannelDef &channel : provider.channelsDefinition) {
        out << "SELECT idswitch FROM switches WHERE fk_version = " << v
            << " AND fk_device_id = " << provider.deviceId << " AND fk_intchannel = " << channel.id
            << ";\n";
        out << "SELECT a.idchannel, b.params FROM channels a, finder_params b WHERE a.fk_switch = "
            << channel.switchId << " AND b.idparam = a.fk_param ORDER BY a.number;\n";
        for (const ChannelDef &position : channel.switchChannels)
            out << "SELECT bottom, top, wl_window, alertthreshold, finderAlgId, idsensor, "
                   "fk_switch, fk_channel, fk_intchannel, fk_formula FROM sensors "
                   "WHERE sensors.fk_switch = "
                << channel.switchId << " AND sensors.fk_channel = " << position.id
                << " AND sensors.active = 1 ORDER BY bottom;\n";
    }
    out << "SELECT sensorsupervisers.idsensorsuperviser, sensorsupervisers.fk_sensor, "
           "sensors.name, sensorsupervisers.data_offset, modbusdatakinds.code, modbustables.code "
           "FROM sensorsupervisers INNER JOIN sensors ON (sensorsupervisers.fk_sensor = "
           "sensors.idsensor) INNER JOIN modbusdatakinds ON (sensorsupervisers.fk_data_kind = "
           "modbusdatakinds.idmodbusdatakind) INNER JOIN modbustables ON "
           "(sensorsupervisers.fk_modbus_table = modbustables.idmodbustable) WHERE "
           "sensorsupervisers.fk_version = "
        << v << ";\n";
    // Pairs of table name and key column; the id column is the table name without its last letter,
    // so "alarmsensorsupervisers" gives "a.idalarmsensorsuperviser".
    const char *const flagTables[][2] = {{"alarmsensorsupervisers", "fk_sensor"},
                                         {"alarmintchannelsupervisers", "fk_intchannel"},
                                         {"alarmswchannelsupervisers", "fk_swchannel"}};
    for (const auto &table : flagTables)
        out << "SELECT a.id" << QString::fromLatin1(table[0]).chopped(1) << ", a." << table[1]
            << ", a.data_offset, b.code FROM " << table[0]
            << " a INNER JOIN modbustables b ON (a.fk_modbus_table = b.idmodbustable) "
               "WHERE a.fk_version = "
            << v << ";\n";
    out << "SELECT a.idalarmsystemsuperviser, a.code, a.data_offset, b.code FROM "
           "alarmsystemsupervisers a INNER JOIN modbustables b ON "
           "(a.fk_modbus_table = b.idmodbustable);\n";
    out << "SELECT idformula, formula, name FROM formuls;\n";
    out << "SELECT idsensor, bottom, top, wl_window, fk_switch, fk_channel, fk_intchannel, "
           "use_switch, name, fk_formula, avarageperiod, preciseaverage, error_value, units, "
           "serialnum, adjustableBounds FROM sensors WHERE fk_version = "
        << v << " AND active = 1;\n";
    // Per-sensor statements come in passes, one kind of lookup at a time; for 1000 sensors the
    // three unconditional passes alone add 3000 statements, and each switched sensor adds two
    // more.
    const ConfigurationSensors sensors = provider.getConfigSensors();
    for (const ConfigSensor &sensor : sensors) {
        if (sensor.useSwitch) {
            out << "SELECT fk_intchannel FROM switches WHERE idswitch = " << sensor.switchId
                << ";\n";
            out << "SELECT number FROM channels WHERE idchannel = " << sensor.switchChannelId
                << ";\n";
        }
    }
    for (const ConfigSensor &sensor : sensors)
        out << "SELECT number FROM intchannels WHERE idchannel = " << sensor.intChannelId << ";\n";
    for (const ConfigSensor &sensor : sensors)
        out << "SELECT b.name, a.value FROM coeffvalues a, coeffnames b WHERE a.fk_sensor = "
            << sensor.sensorId << " AND b.idcoeffname = a.fk_coeffname;\n";
    for (const ConfigSensor &sensor : sensors)
        out << "SELECT b.name, a.fk_thermo, a.fk_type FROM sensordepends a, varnames b WHERE "
               "a.fk_varname = b.idvarname AND a.fk_owner = "
            << sensor.sensorId << ";\n";
    out << "SELECT channelsnumber FROM devices WHERE fk_version = " << v << ";\n";
    out << "COMMIT;\n";
    return sql;
}

// One database per sensor count and switch type, built on first use in the
// working directory; get() opens it as the default connection.
class BenchDatabases
{
public:
    const BenchDatabase &get(int sensors, bool serialSwitches = false);
    // One static channel with three sensors and a `finder_params` text of
    // about largeParamsBytes.
    const BenchDatabase &largeParams();

private:
    void openDefault(int key);

    // Both markers are negative, outside the keys get() makes from sensor counts, so they never
    // collide with a built database.
    static constexpr int noneOpen = -1;
    static constexpr int largeParamsKey = -2;
    QMap<int, BenchDatabase> databases;
    // Key of the database on the default connection, so that repeated get() calls for the same
    // database do not reopen it.
    int open = noneOpen;
};

// The keys of every record plus a filler array of numbers up to `bytes`.
QByteArray largeParamsText(int bytes)
{
    // The search-parameter keys come first, so that the provider finds its usual values ahead of
    // the filler array.
    QByteArray text("{\"smoothing\": 40, \"invertion\": true, \"use_smoothing\": true, "
                    "\"threshold\": 350, \"gain\": 2, \"wloffset\": -5, "
                    "\"mantissa\": 0.25, \"exponent\": 6, \"sigma\": 2.5, "
                    "\"filter_sigma\": 7, \"slope_sigma\": 9, \"filler\": [");
    // The loop stops at the first size at or past `bytes`, after at most a comma and five digits,
    // and "]}" adds two, so the text ends under bytes + 8 and the 64 spare bytes avoid regrowth.
    text.reserve(bytes + 64);
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0)
            text.append(',');
        text.append(QByteArray::number(i % 100000));
    }
    text.append("]}");
    return text;
}

// Built once: one static device whose single channel carries the large text, plus three sensors S0
// to S2 at 1530–1532, 1540–1542 and 1550–1552.
const BenchDatabase &BenchDatabases::largeParams()
{
    const int key = largeParamsKey;
    if (!databases.contains(key)) {
        BenchDatabase db;
        db.file = QDir::current().absoluteFilePath(QStringLiteral("bench_large_params.sqlite"));
        ConfigFixture fixture(db.file);
        db.version = fixture.addVersion();
        const int device = fixture.addDevice(db.version, QStringLiteral("Static"), 1);
        const int channel = fixture.intChannelIds(device).value(0);
        fixture.setIntChannelParams(channel, largeParamsText(largeParamsBytes));
        QVector<ConfigFixture::LinearSensor> sensors;
        for (int i = 0; i < 3; ++i)
            sensors.append(
                    {QStringLiteral("S%1").arg(i), channel, 1530.0 + 10 * i, 1532.0 + 10 * i});
        fixture.addLinearSensors(db.version, sensors);
        // A fixture error ends the process, since every later figure would measure a broken
        // database.
        if (!fixture.error().isEmpty())
            qFatal("%s", qPrintable(fixture.error()));
        databases.insert(key, db);
    }
    openDefault(key);
    return databases[key];
}

// Switching closes the current default connection first; the call is a no-op when the key is
// already open.
void BenchDatabases::openDefault(int key)
{
    if (open == key)
        return;
    if (open != noneOpen)
        ConfigFixture::closeDefaultConnection();
    ConfigFixture::openDefaultConnection(databases[key].file);
    open = key;
}

// The key packs the sensor count and switch type, e.g. 1000 sensors with serial switches gives
// 2001 and the file bench_2001.sqlite.
const BenchDatabase &BenchDatabases::get(int sensors, bool serialSwitches)
{
    const int key = sensors * 2 + (serialSwitches ? 1 : 0);
    if (!databases.contains(key)) {
        BenchDatabase db;
        db.file = QDir::current().absoluteFilePath(QStringLiteral("bench_%1.sqlite").arg(key));
        ConfigFixture fixture(db.file);
        ConfigFixture::Layout layout;
        layout.channels = channelCount;
        layout.switchedChannels = channelCount;
        layout.positionsPerSwitch = positionsPerSwitch;
        layout.switchType = serialSwitches ? QStringLiteral("Classic") : QStringLiteral("TCP");
        layout.sensors = sensors;
        db.version = fixture.buildVersion(layout);
        if (!fixture.error().isEmpty())
            qFatal("%s", qPrintable(fixture.error()));
        databases.insert(key, db);
    }
    if (open != key) {
        openDefault(key);
        // The script is made once per database from a real provider load; a load that is invalid
        // or yields a sensor count other than the one asked for ends the process, so no figure
        // rests on a partial configuration.
        if (databases[key].script.isEmpty()) {
            const DbConfigProvider provider(databases[key].version);
            if (!provider.isValid() || provider.getConfigSensors().size() != sensors)
                qFatal("benchmark database %d did not load", sensors);
            databases[key].script = sensorStatements(provider);
        }
    }
    return databases[key];
}

// The script goes in on standard input and the output is discarded, so the timing covers process
// start, the statements and exit; a run over 60 s or a nonzero exit code is fatal.
void runSqlite3(const QString &file, const QString &scriptFile)
{
    QProcess process;
    process.setStandardInputFile(scriptFile);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("sqlite3 failed");
}

void BM_ProviderConstruction(benchmark::State &state, BenchDatabases &databases)
{
    // Building and opening the database happens here, before the timed loop; range(0) is the
    // sensor count, range(1) the switch type.
    const BenchDatabase &db = databases.get(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        DbConfigProvider provider(db.version);
        benchmark::DoNotOptimize(provider.isValid());
    }
    state.counters["sensors"] = double(state.range(0));
}

void BM_ProviderLargeParams(benchmark::State &state, BenchDatabases &databases)
{
    const BenchDatabase &db = databases.largeParams();
    {
        // One untimed load checks that exactly one parameter set came back and that it carries
        // sigma 2.5 and slope sigma 9 as written in largeParamsText, so the timed loop measures a
        // real parse of the text.
        const DbConfigProvider check(db.version);
        if (!check.isValid() || check.searchParams.size() != 1
            || check.searchParams[0].slopeSigma != 9 || check.searchParams[0].sigma != 2.5)
            qFatal("large-parameters database did not load");
    }
    for (auto _ : state) {
        DbConfigProvider provider(db.version);
        benchmark::DoNotOptimize(provider.searchParams.size());
    }
    state.counters["params_MB"] = double(largeParamsBytes) / (1024 * 1024);
}

void BM_Sqlite3SameQueries(benchmark::State &state, BenchDatabases &databases)
{
    const BenchDatabase &db = databases.get(int(state.range(0)));
    // The script file is written once beside the database, outside the timing.
    const QString scriptFile = db.file + QStringLiteral(".sql");
    QFile script(scriptFile);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    script.write(db.script.toUtf8());
    script.close();
    for (auto _ : state)
        runSqlite3(db.file, scriptFile);
    // Every statement ends with one line feed, so this counts statements, BEGIN and COMMIT
    // included.
    state.counters["statements"] = double(db.script.count(QLatin1Char('\n')));
}

// The same statements in process through the Qt driver, each run as plain
// text and read to the last row: the floor for any loader of this shape.
void BM_QtSqlSameQueries(benchmark::State &state, BenchDatabases &databases)
{
    const BenchDatabase &db = databases.get(int(state.range(0)));
    // Split on line feeds, each element is one statement, BEGIN and COMMIT included, executed one
    // by one on the default connection.
    const QStringList statements = db.script.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto _ : state) {
        QSqlQuery query(QSqlDatabase::database());
        query.setForwardOnly(true);
        qint64 values = 0;
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                qFatal("%s", qPrintable(statement));
            while (query.next())
                values += query.record().count();
        }
        benchmark::DoNotOptimize(values);
    }
}

void BM_Sqlite3Startup(benchmark::State &state, BenchDatabases &databases)
{
    // Uses the 100-sensor database so that only process start and opening the file are measured;
    // subtract this from BM_Sqlite3SameQueries for the statements' own cost.
    const BenchDatabase &db = databases.get(100);
    const QString scriptFile = db.file + QStringLiteral(".empty.sql");
    QFile script(scriptFile);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The file is truncated and left empty, so sqlite3 runs no statement.
    script.close();
    for (auto _ : state)
        runSqlite3(db.file, scriptFile);
}

void BM_ListSerialPorts(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QSerialPortInfo::availablePorts().size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The databases and scripts land in a temporary directory that QTemporaryDir removes when main
    // returns.
    QDir::setCurrent(dir.path());
    BenchDatabases databases;
    // Binds the shared BenchDatabases into each benchmark by reference, so databases built for one
    // run are reused by the others; it lives until after RunSpecifiedBenchmarks.
    const auto withDatabases = [&databases](void (*run)(benchmark::State &, BenchDatabases &)) {
        return [&databases, run](benchmark::State &state) { run(state, databases); };
    };
    // ArgsProduct gives six runs: 100, 1000 and 5000 sensors, each with TCP (0) and serial
    // "Classic" (1) switches.
    benchmark::RegisterBenchmark("BM_ProviderConstruction", withDatabases(BM_ProviderConstruction))
            ->ArgsProduct({{100, 1000, 5000}, {0, 1}})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ProviderLargeParams", withDatabases(BM_ProviderLargeParams))
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Sqlite3SameQueries", withDatabases(BM_Sqlite3SameQueries))
            ->Arg(100)
            ->Arg(1000)
            ->Arg(5000)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_QtSqlSameQueries", withDatabases(BM_QtSqlSameQueries))
            ->Arg(100)
            ->Arg(1000)
            ->Arg(5000)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Sqlite3Startup", withDatabases(BM_Sqlite3Startup))
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ListSerialPorts", BM_ListSerialPorts)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The default connection is closed after all runs, before the temporary directory is removed.
    ConfigFixture::closeDefaultConnection();
    return 0;
}
