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
// for 48 sensors (144 columns of about 10 bytes). Past it the points alone
// (16 bytes each, against 2 bytes a value in the densest file) would take
// over 1 GB.
constexpr qint64 maxGraphFileBytes = 128 * 1024 * 1024;

// A graph file read into one record per value column, on any thread.
struct GraphFileContent
{
    enum Status {
        Ok,
        CannotOpen, // `error` says why
        NotRegular, // a FIFO, a device or a directory, also behind a link
        TooLarge, // over maxGraphFileBytes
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
