// libFuzzer target: a sensor configuration file through the import core, on
// an in-memory configuration database made from the shipped schema (one
// version: four interrogator channels, a switch of eight positions on
// channel 1, the formulas "strain" and "plain"). A refused file must leave
// every table's row count as it was; a file taken must leave no broken
// reference. Rows a taken file added are removed again before the next input.
#include "fuzzconfigdatabase.h"
#include "sensors/sensorjsonimport.h"

#include <QCoreApplication>
#include <QSqlDatabase>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using fuzzing::exec;
using fuzzing::require;
using fuzzing::scalar;

namespace {

const char *const tables[]
        = {"sensors", "formuls", "coeffnames", "varnames", "coeffvalues", "sensordepends"};

QVector<qint64> rowCounts(QSqlDatabase &db)
{
    QVector<qint64> counts;
    for (const char *table : tables)
        counts << scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
    return counts;
}

QSqlDatabase makeDatabase()
{
    static int argc = 1;
    static char name[] = "fuzz_sensorjson";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    return fuzzing::makeConfigDatabase({
            "INSERT INTO version (idversion, name) VALUES (1, 'fuzz')",
            "INSERT INTO devices (iddevice, fk_version, channelsnumber) VALUES (1, 1, 4)",
            "INSERT INTO intchannels (idchannel, number, fk_device) "
            "VALUES (1, 0, 1), (2, 1, 1), (3, 2, 1), (4, 3, 1)",
            "INSERT INTO switches (idswitch, name, fk_intchannel, fk_device_id, fk_version, "
            "channel_count) VALUES (1, 'Alpha', 2, 1, 1, 8)",
            "INSERT INTO channels (number, fk_switch) VALUES (0, 1), (1, 1), (2, 1), "
            "(3, 1), (4, 1), (5, 1), (6, 1), (7, 1)",
            "INSERT INTO formuls (idformula, name, formula, coefficients, variables, "
            "original) VALUES (1, 'strain', 'result = k*WL + offset + T;', 'k, offset', "
            "'T', '[k,offset](T){result = k*WL + offset + T;}'), "
            "(2, 'plain', 'result = a*WL;', 'a', NULL, '[a](){result = a*WL;}')",
            "INSERT INTO coeffnames (name, fk_formula) VALUES ('k', 1), ('offset', 1), "
            "('a', 2)",
            "INSERT INTO varnames (name, fk_formula) VALUES ('T', 1)",
            "INSERT INTO sensors (idsensor, name, fk_version, fk_intchannel, fk_formula) "
            "VALUES (1, 'S1', 1, 1, 2)",
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QSqlDatabase db = makeDatabase();
    static const QVector<qint64> base = rowCounts(db);

    SensorJsonImport import(db, 1);
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    const SensorJsonImport::Outcome outcome = import.run(json);
    if (outcome == SensorJsonImport::Refused) {
        require(!import.messages().isEmpty(), "refused without a message");
        require(rowCounts(db) == base, "refused file changed rows");
        return 0;
    }
    require(import.messages().isEmpty(), "message on success");
    require(scalar(db, QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")) == 0,
            "foreign key check");
    // Back to the base rows; the schema's cascades take the rest.
    exec(db, QStringLiteral("DELETE FROM sensors WHERE idsensor > 1"));
    exec(db, QStringLiteral("DELETE FROM formuls WHERE idformula > 2"));
    require(rowCounts(db) == base, "clean-up");
    return 0;
}
