// libFuzzer target: an interrogator's sensor-table reply through the import
// the configurator runs on it, on an in-memory configuration database made
// from the shipped schema (version 1: a device whose channels 0 to 5 exist,
// one sensor already stored). The first byte chooses the mode (replace,
// merge, skip duplicates). An input of a whole reply or more is the reply;
// a shorter one is spread over a reply of empty slots, its first 4 bytes the
// header, then one record of 26 bytes after another, record k into slot
// k / 8 of channel k % 8, so that short inputs reach every channel.
// Beyond the sanitizers it checks what the import promises: a failed import
// changes no row, a taken one adds no more sensors than the reply holds
// records, all on the version's channels, and replaces only with the delete
// option. Rows a taken reply added are removed again before the next input.
#include "fuzzconfigdatabase.h"
#include "sensors/sensortableformat.h"
#include "sensors/sensortableimport.h"

#include <QCoreApplication>
#include <QSqlDatabase>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using fuzzing::exec;
using fuzzing::require;
using fuzzing::scalar;

namespace {

QSqlDatabase makeDatabase()
{
    return fuzzing::makeConfigDatabase({
            "INSERT INTO version (idversion, name) VALUES (1, 'fuzz'), (2, 'other')",
            "INSERT INTO devices (iddevice, fk_version, channelsnumber) VALUES (1, 1, 6), "
            "(2, 2, 1)",
            "INSERT INTO intchannels (idchannel, number, fk_device) VALUES (1, 0, 1), "
            "(2, 1, 1), (3, 2, 1), (4, 3, 1), (5, 4, 1), (6, 5, 1), (7, 0, 2)",
            "INSERT INTO sensors (idsensor, name, fk_version, fk_intchannel, bottom, top) "
            "VALUES (1, 'S1', 1, 1, 1549.9, 1550.1), (2, 'S2', 2, 7, 1530, 1531)",
    });
}

QByteArray replyOf(const std::uint8_t *data, std::size_t size)
{
    using namespace SensorTableFormat;
    const char *bytes = reinterpret_cast<const char *>(data);
    if (size >= std::size_t(replyBytes))
        return QByteArray(bytes, int(size));
    QByteArray reply(replyBytes, '\0');
    const std::size_t header = std::min<std::size_t>(size, replyHeaderBytes);
    std::memcpy(reply.data(), bytes, header);
    const char *record = bytes + header;
    const char *const end = bytes + size;
    for (int k = 0; record < end; ++k, record += recordBytes) {
        const int channel = k % channels;
        const int slot = k / channels;
        char *at = reply.data() + replyHeaderBytes + channel * blockBytes + slot * recordBytes;
        std::memcpy(at, record, std::size_t(std::min<std::ptrdiff_t>(recordBytes, end - record)));
    }
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace SensorTableFormat;
    static QSqlDatabase db = makeDatabase();
    if (size == 0)
        return 0;
    const SensorTableImport::Mode modes[]
            = {SensorTableImport::Mode::Replace, SensorTableImport::Mode::Merge,
               SensorTableImport::Mode::SkipDuplicates};
    const SensorTableImport::Mode mode = modes[data[0] % 3];
    const QByteArray reply = replyOf(data + 1, size - 1);
    int records = 0;
    for (int c = 0; c < channels; ++c) {
        for (int slot = 0; slot < recordsPerBlock; ++slot) {
            const char *block = reply.constData() + replyHeaderBytes + c * blockBytes;
            if (readRecord(block, slot).centre != 0.0)
                ++records;
        }
    }

    const QString all = QStringLiteral("SELECT count(*) FROM sensors");
    const QString ours = QStringLiteral("SELECT count(*) FROM sensors WHERE fk_version = 1");
    const qint64 before = scalar(db, all);
    const qint64 oursBefore = scalar(db, ours);
    const SensorTableImport::Result result = SensorTableImport::run(db, 1, reply, mode);
    const qint64 after = scalar(db, all);
    const qint64 oursAfter = scalar(db, ours);
    require(after - oursAfter == before - oursBefore, "another version changed");
    if (!result.ok) {
        require(result.added == 0, "failure added sensors");
        require(after == before, "failure changed rows");
        require(result.nothingUsable || !result.errorText.isEmpty(), "failure without a reason");
        require(!result.nothingUsable || result.unplaced == records, "nothing usable but placed");
        return 0;
    }
    require(result.added + result.unplaced <= records, "more sensors than records");
    require(mode == SensorTableImport::Mode::SkipDuplicates
                    || result.added + result.unplaced == records,
            "a record lost");
    const qint64 kept = mode == SensorTableImport::Mode::Replace ? 0 : oursBefore;
    require(oursAfter == kept + result.added, "sensor count");
    require(scalar(db,
                   QStringLiteral("SELECT count(*) FROM sensors AS s JOIN intchannels AS i ON "
                                  "s.fk_intchannel = i.idchannel WHERE s.fk_version = 1 AND "
                                  "i.fk_device <> 1"))
                    == 0,
            "sensor on another version's channel");
    require(scalar(db, QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")) == 0,
            "foreign key check");
    // Back to the base rows.
    exec(db, QStringLiteral("DELETE FROM sensors WHERE fk_version = 1"));
    exec(db,
         QStringLiteral("INSERT INTO sensors (idsensor, name, fk_version, fk_intchannel, "
                        "bottom, top) VALUES (1, 'S1', 1, 1, 1549.9, 1550.1)"));
    return 0;
}
