#pragma once

#include <QStringList>
#include <QtGlobal>

#include <limits>

class QSqlQuery;
class QVariant;

// The values an integer column may hold, both ends included.
struct IntRange
{
    qint64 low;
    qint64 high;
};

// Reads integer columns of the current row of a query without letting a
// stored value wrap into another one: SQLite keeps 64-bit integers, and a key
// of 2^32 + 80801 cut to an int would name row 80801. Each read says which
// range it accepts; a value outside it, a text that is no integer or a number
// with a fraction marks the row invalid and leaves one problem text naming
// the column and the value. A NULL column, and the empty text an emptied
// editor field leaves, read as 0 (and so are refused where 0 is).
class RowReader
{
public:
    // A row's own key.
    static constexpr IntRange key{1, std::numeric_limits<int>::max()};
    // A reference to another row; NULL or 0 means none.
    static constexpr IntRange reference{0, std::numeric_limits<int>::max()};
    static constexpr IntRange port{0, 65535};
    // Any int, for numbers that have no narrower rule of their own.
    static constexpr IntRange anyInt{std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()};

    explicit RowReader(const QSqlQuery &query);

    // The value of `column`, or 0 when it is outside `range`; `name` is the
    // column as "table.column" for the problem text.
    int read(int column, const char *name, IntRange range);
    bool isValid() const { return problemTexts.isEmpty(); }
    const QStringList &problems() const { return problemTexts; }

    // The check on a bare value; false when it is outside `range`.
    static bool toInteger(const QVariant &value, IntRange range, qint64 &result);

private:
    const QSqlQuery &query;
    QStringList problemTexts;
};

// The keys of one `sensors` row. A row with any of them out of range is left
// out by every loader that reads it, as a sensor and as a window, so that
// sensors and windows still pair up one to one.
struct SensorKeys
{
    int sensorId = 0;
    int switchId = 0;
    int switchChannelId = 0;
    int intChannelId = 0;
    int formulaId = 0;
};

// Where a query has the key columns of a `sensors` row.
struct SensorKeyColumns
{
    int sensorId; // idsensor
    int switchId; // fk_switch
    int switchChannelId; // fk_channel
    int intChannelId; // fk_intchannel
    int formulaId; // fk_formula
};

SensorKeys readSensorKeys(RowReader &row, const SensorKeyColumns &columns);
