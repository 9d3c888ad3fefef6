#pragma once

#include "app/sensordef.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVector>

// How the track recorder writes its files; copied with every kept vector,
// so each vector is written as the settings stood when it was kept.
struct TrackSettings
{
    QString directory = QStringLiteral("./");
    QString suffix = QStringLiteral("track_from_"); // between the separator and the time
    QString delimiter = QStringLiteral(";"); // before every column but the first
    bool saveWavelength = true;
    bool savePower = true;
    bool saveValue = true;
    bool saveAdditional = false; // centre width and side-lobe suppression
    qint64 timeIntervalMs = 3600000; // span of one file when useTimeInterval
    bool useTimeInterval = false;

    // The same path parts, delimiter and columns: rows fit the same file.
    bool sameFileFormat(const TrackSettings &other) const;

    // Whether `suffix` can begin a file name as it stands: no path separator
    // (/ or \), no NUL or other control character, not "." or "..". Any of
    // these would put the file outside the directory or cut its name short.
    static bool isPlainNamePart(const QString &suffix);
};

// Text of the track files: one header line naming the columns, then a row
// per acquisition, UTF-8, numbers as "%.10g" writes them.
namespace TrackText {
// The header line without its line end.
QByteArray header(const SensorDefVector &sensors, const TrackSettings &settings);
// Appends the row for `sensors` and its line end to `out`.
// `delimiter` is the settings' delimiter in UTF-8.
void appendRow(QByteArray &out, const SensorDefVector &sensors, const TrackSettings &settings,
               const QByteArray &delimiter);
// "yyyy-MM-dd_hh-mm-ss" of `time`: the time part of a file name.
QString fileTime(const QDateTime &time);
// The row's time text, "yyyy-MM-ddTHH:mm:ss.zzz".
QString rowTime(const QDateTime &time);
} // namespace TrackText

// One open track file, the worker's own: knows its header's sensors and
// settings and the time of its first row, to tell when a vector needs a new
// file.
class TrackFile
{
public:
    bool isOpen() const { return file.isOpen(); }
    QString path() const { return file.fileName(); }

    // Whether `sensors`, kept with `settings`, must go into a new file: other
    // file settings, other sensor ids than the header's, or past the span.
    bool needsNewFile(const SensorDefVector &sensors, const TrackSettings &settings) const;
    // Creates the file for the first row `sensors`, whose header goes with
    // that row. An existing path gets "_1", "_2"... before ".csv": nothing is
    // overwritten. A prefix that is not a plain name part opens nothing.
    // False with the path tried and the system's reason.
    bool open(const SensorDefVector &sensors, const TrackSettings &settings, QString *triedPath,
              QString *reason);
    // Writes one row (after the header, for the first) straight to the
    // file. False, with the reason, when the disk took less than all of it;
    // the file then ends with its last whole row.
    bool writeRow(const SensorDefVector &sensors, QString *reason);
    // Closes the file. One that holds no whole row (its header and first
    // row failed: nothing of value) is removed, so that a disk that stays
    // full leaves no trail of empty files, one per vector.
    // False, with the system's reason, when that removal failed.
    bool close(QString *reason = nullptr);

private:
    bool writeAll(const QByteArray &bytes, QString *reason);

    QFile file;
    TrackSettings settings; // of the open file
    QVector<int> headerIds; // sensor ids of the header, in column order
    QDateTime fileStart; // time of the file's first row
    QByteArray delimiter; // the settings' delimiter in UTF-8
    QByteArray row; // reused between rows
    bool headerPending = false; // the header goes with the first row
    bool rowsHeld = false; // a row went in whole
};
