/*
 * Reads bounded integer columns from the current query row and collects one problem text per
 * refused read. toInteger does the check on a bare value, by type, and readSensorKeys applies it
 * to the five key columns of a sensor with their ranges.
 */
#include "config/rowreader.h"

#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace {

// A stored value is quoted in a problem text up to this many characters.
constexpr int quotedValueLength = 40;

} // namespace

RowReader::RowReader(const QSqlQuery &query)
    : query(query)
{ }

// Example: a stored 4294967296 with range key fails the check, is quoted in a problem text, and
// read returns 0 while isValid turns false.
int RowReader::read(int column, const char *name, IntRange range)
{
    const QVariant value = query.value(column);
    qint64 number = 0;
    if (toInteger(value, range, number))
        return int(number);
    QString text = value.toString();
    // A 50-character text is quoted as its first 40 characters followed by "...".
    if (text.size() > quotedValueLength)
        text = text.left(quotedValueLength) + QStringLiteral("...");
    problemTexts.append(QStringLiteral("Value %1 of %2 is out of range (%3 to %4)")
                                .arg(text, QLatin1String(name), QString::number(range.low),
                                     QString::number(range.high)));
    return 0;
}

bool RowReader::toInteger(const QVariant &value, IntRange range, qint64 &result)
{
    qint64 number = 0;
    // NULL becomes 0, which the range check below then accepts or refuses; with key (1 to int max)
    // it is refused.
    if (value.isNull()) {
        number = 0;
    } else if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
        // Converted by hand: QVariant rounds, and a double beyond 2^63 does
        // not convert at all.
        const double real = value.toDouble();
        if (!std::isfinite(real) || real != std::trunc(real) || real < double(range.low)
            || real > double(range.high))
            return false;
        number = qint64(real);
    } else if (value.userType() == QMetaType::QString
               || value.userType() == QMetaType::QByteArray) {
        // Surrounding spaces are dropped; an empty text keeps number at 0 with ok true, so it
        // reads like NULL.
        const QString text = value.toString().trimmed();
        bool ok = true;
        if (!text.isEmpty())
            number = text.toLongLong(&ok);
        if (!ok)
            return false;
    } else {
        bool ok = false;
        number = value.toLongLong(&ok);
        if (!ok)
            return false;
    }
    // Every branch that got a number ends here, so a text such as "70000" with range port is
    // refused as well.
    if (number < range.low || number > range.high)
        return false;
    result = number;
    return true;
}

SensorKeys readSensorKeys(RowReader &row, const SensorKeyColumns &columns)
{
    SensorKeys keys;
    // The row's own key must be at least 1, while the four references also allow 0 for none.
    keys.sensorId = row.read(columns.sensorId, "sensors.idsensor", RowReader::key);
    keys.switchId = row.read(columns.switchId, "sensors.fk_switch", RowReader::reference);
    keys.switchChannelId
            = row.read(columns.switchChannelId, "sensors.fk_channel", RowReader::reference);
    keys.intChannelId
            = row.read(columns.intChannelId, "sensors.fk_intchannel", RowReader::reference);
    keys.formulaId = row.read(columns.formulaId, "sensors.fk_formula", RowReader::reference);
    return keys;
}
