#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// Writes an interrogator's sensor-table reply into the sensors of one
// configuration version, in one transaction: the version's channels are
// resolved first, then the delete option's DELETE and one insert per record.
// Every new sensor is "Unknown" with the column defaults apart from its
// channel, bottom, top and window, which are stored as 6-significant-digit
// decimal text (so a duplicate check compares what was stored). Plain QtSql,
// no widgets; runs on the caller's thread and connection.
class SensorTableImport
{
public:
    enum class Mode {
        Replace, // the version's sensors are deleted first
        Merge, // every record is added
        SkipDuplicates, // a record whose channel, bottom and top are stored already is not
    };

    struct Result
    {
        bool ok = false;
        int added = 0;
        // Records in a block whose channel the version lacks, or with a
        // non-finite centre or offset.
        int unplaced = 0;
        // Records came but none could be placed: nothing was written, not
        // even the delete option's DELETE (ok stays false).
        bool nothingUsable = false;
        QString errorText; // the database's, when not ok
    };

    // `reply` holds at least SensorTableFormat::replyBytes. On any failure
    // the version is left as it was.
    static Result run(QSqlDatabase db, int version, const QByteArray &reply, Mode mode);

    // The text a value is stored as: at most 6 significant digits, no
    // trailing zeros, exponent only below 1e-4 or from 1e6 on.
    static QString storedText(double value);
};
