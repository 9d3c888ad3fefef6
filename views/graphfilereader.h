#pragma once

#include "views/sensordata.h"

#include <QString>
#include <QVector>

// The most value columns a graph file may hold: 1024 sensors in threes,
// several times the sensors a configuration holds in practice, while the
// check list and the plot still build in about a second. Every column is a
// curve, a legend entry and a list item.
constexpr int maxGraphColumns = 3 * 1024;
// The largest graph file read, in bytes: about a day of one line a second
// for 48 sensors (144 columns of about 10 bytes). It is held whole while it
// is read.
constexpr qint64 maxGraphFileBytes = 128 * 1024 * 1024;
// The most values a graph file may hold, counted before any point is made:
// a day of one line a second for 48 sensors is 12.4 million. Each value
// becomes a point of 16 bytes, so the points take at most 256 MiB, and a
// read at both limits peaks near 384 MiB with the file's bytes. Counted
// because bytes do not bound the points: an empty cell is one byte and
// still a point.
constexpr qint64 maxGraphValues = 16 * 1024 * 1024;

// A graph file read into one record per value column, on any thread.
struct GraphFileContent
{
    enum Status {
        Ok,
        CannotOpen, // `error` says why
        NotRegular, // a FIFO, a device or a directory, also behind a link
        TooLarge, // over the byte limit
        TooManyValues, // rows times value columns over the value limit
        Empty, // no title line
        TooManyColumns, // over maxGraphColumns value titles
        BadTitles, // value titles not in threes
        BadRow, // a line without a valid time and a value per title
    };

    Status status = Ok;
    QString error;
    QVector<GraphSensorData> records; // name = title, a point container each
};

// UTF-8 lines, double quotes dropped, fields split at ";" only. The first
// line holds a time title and the value titles; every further line a time
// "yyyy-MM-ddThh:mm:ss.zzz" (local) and one value per title; a value that is
// not a number reads as 0. Keys are seconds since the epoch.
GraphFileContent readGraphFile(const QString &path);
// The same within other limits than maxGraphFileBytes and maxGraphValues.
GraphFileContent readGraphFile(const QString &path, qint64 maxBytes, qint64 maxValues);
