#include "modules/tracksaver/trackfile.h"

#include <QDir>

#include <cerrno>
#include <charconv>

namespace {

// Attempts at a free name for one file before giving up: "_1" to "_9999".
constexpr int maxNameAttempts = 10000;
// Longest "%.10g" text of a double ("-1.234567891e-308") with room to spare.
constexpr int maxNumberChars = 24;

// Writes `value` at `out` as "%.10g" does; returns the end.
char *putNumber(char *out, double value)
{
    return std::to_chars(out, out + maxNumberChars, value, std::chars_format::general, 10).ptr;
}

char *putBytes(char *out, const QByteArray &bytes)
{
    std::copy(bytes.cbegin(), bytes.cend(), out);
    return out + bytes.size();
}

QString sensorLabel(const SensorDef &sensor)
{
    QString label = sensor.name + QStringLiteral(" (s/n=") + sensor.serialNum;
    if (sensor.useSwitch)
        label += QStringLiteral(", ") + sensor.switchName;
    label += QStringLiteral(", CH")
            + QString::number(sensor.useSwitch ? sensor.switchChannelNumber
                                               : sensor.intChannelNumber);
    return label;
}

int columnCount(const TrackSettings &settings)
{
    return int(settings.saveWavelength) + int(settings.savePower) + int(settings.saveValue)
            + (settings.saveAdditional ? 2 : 0);
}

} // namespace

bool TrackSettings::sameFileFormat(const TrackSettings &other) const
{
    return directory == other.directory && suffix == other.suffix && delimiter == other.delimiter
            && saveWavelength == other.saveWavelength && savePower == other.savePower
            && saveValue == other.saveValue && saveAdditional == other.saveAdditional;
}

QByteArray TrackText::header(const SensorDefVector &sensors, const TrackSettings &settings)
{
    QString line = QStringLiteral("Time");
    const QString &d = settings.delimiter;
    for (const SensorDef &sensor : sensors) {
        const QString label = sensorLabel(sensor);
        if (settings.saveWavelength)
            line += d + label + QStringLiteral(", wavelength)");
        if (settings.savePower)
            line += d + label + QStringLiteral(", power)");
        if (settings.saveValue)
            line += d + label + QStringLiteral(", AVG") + QString::number(sensor.averagePeriod)
                    + QStringLiteral(", value)");
        if (settings.saveAdditional) {
            line += d + label + QStringLiteral(", cntr_width)");
            line += d + label + QStringLiteral(", SLSR)");
        }
    }
    return line.toUtf8();
}

void TrackText::appendRow(QByteArray &out, const SensorDefVector &sensors,
                          const TrackSettings &settings, const QByteArray &delimiter)
{
    const QByteArray time
            = rowTime(sensors.isEmpty() ? QDateTime() : sensors.constFirst().measureTime)
                      .toLatin1();
    // Every character is placed through a pointer into room made once: a
    // row of thousands of numbers stays a single pass.
    const int start = out.size();
    const qsizetype room = time.size() + 1
            + qsizetype(sensors.size()) * columnCount(settings)
                    * (delimiter.size() + maxNumberChars);
    out.resize(int(start + room));
    char *p = putBytes(out.data() + start, time);
    for (const SensorDef &sensor : sensors) {
        if (settings.saveWavelength)
            p = putNumber(putBytes(p, delimiter), sensor.wavelength);
        if (settings.savePower)
            p = putNumber(putBytes(p, delimiter), sensor.power);
        if (settings.saveValue)
            p = putNumber(putBytes(p, delimiter), sensor.value);
        if (settings.saveAdditional) {
            // An optical parameter that was not measured counts as 0.
            const double width
                    = sensor.rightHalfWavelength.toDouble() - sensor.leftHalfWavelength.toDouble();
            const double lobes
                    = std::max(sensor.leftLobePower.toDouble(), sensor.rightLobePower.toDouble());
            p = putNumber(putBytes(p, delimiter), width);
            p = putNumber(putBytes(p, delimiter), sensor.peakPower.toDouble() - lobes);
        }
    }
    *p++ = '\n';
    out.resize(int(p - out.constData()));
}

QString TrackText::fileTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
}

QString TrackText::rowTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

bool TrackFile::needsNewFile(const SensorDefVector &sensors,
                             const TrackSettings &vectorSettings) const
{
    if (!vectorSettings.sameFileFormat(settings) || sensors.size() != headerIds.size())
        return true;
    for (int i = 0; i < sensors.size(); ++i) {
        if (sensors.at(i).sensorId != headerIds.at(i))
            return true;
    }
    // A clock set back (a negative span) keeps the file.
    return vectorSettings.useTimeInterval && fileStart.isValid()
            && fileStart.msecsTo(sensors.constFirst().measureTime) > vectorSettings.timeIntervalMs;
}

bool TrackSettings::isPlainNamePart(const QString &part)
{
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool TrackFile::open(const SensorDefVector &sensors, const TrackSettings &fileSettings,
                     QString *triedPath, QString *reason)
{
    close();
    if (!TrackSettings::isPlainNamePart(fileSettings.suffix)) {
        *triedPath = fileSettings.directory;
        *reason = QStringLiteral("the file prefix is not a plain file name");
        return false;
    }
    const QDateTime first = sensors.constFirst().measureTime;
    const QString base = fileSettings.directory + QDir::separator() + fileSettings.suffix
            + TrackText::fileTime(first);
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const QString path = attempt == 0 ? base + QStringLiteral(".csv")
                                          : QStringLiteral("%1_%2.csv").arg(base).arg(attempt);
        *triedPath = path;
        file.setFileName(path);
        // Unbuffered: every row goes to the system in one write, so a stop
        // or a crash loses no row the worker has handled.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text
                      | QIODevice::Unbuffered)) {
            settings = fileSettings;
            delimiter = fileSettings.delimiter.toUtf8();
            fileStart = first;
            headerIds.resize(sensors.size());
            for (int i = 0; i < sensors.size(); ++i)
                headerIds[i] = sensors.at(i).sensorId;
            headerPending = true;
            rowsHeld = false;
            return true;
        }
        // Taken, by an earlier file or another program: try the next name.
        if (!QFile::exists(path)) {
            *reason = file.errorString();
            return false;
        }
    }
    *reason = QStringLiteral("no free name after %1 attempts").arg(maxNameAttempts);
    return false;
}

bool TrackFile::writeRow(const SensorDefVector &sensors, QString *reason)
{
    // Reserved once, so that emptying it keeps the room for the next row.
    if (row.capacity() == 0)
        row.reserve(4096);
    row.resize(0);
    if (headerPending) {
        row.append(TrackText::header(sensors, settings)).append('\n');
        headerPending = false;
    }
    TrackText::appendRow(row, sensors, settings, delimiter);
    if (!writeAll(row, reason))
        return false;
    rowsHeld = true;
    return true;
}

bool TrackFile::writeAll(const QByteArray &bytes, QString *reason)
{
    const qint64 before = file.pos();
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written == bytes.size())
        return true;
    // A short count (a disk that filled up during the write) sets no error
    // of the file: the system's last error tells why.
    const int code = errno;
    if (file.error() != QFileDevice::NoError)
        *reason = file.errorString();
    else
        *reason = qt_error_string(code ? code : ENOSPC);
    // The part of the row that did go in is cut off, so that the file ends
    // with its last whole row.
    if (written > 0)
        file.resize(before);
    return false;
}

bool TrackFile::close(QString *reason)
{
    headerIds.clear();
    if (!file.isOpen())
        return true;
    file.close();
    if (rowsHeld || file.remove())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}
