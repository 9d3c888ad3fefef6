#include "views/spectrumfilereader.h"

#include <qcustomplot.h>

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

ChannelSensors newSpectrum()
{
    ChannelSensors spectrum;
    spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
    return spectrum;
}

// One line of the file without its line end; quotes removed only where
// there are any, so plain numeric rows are split in place.
QByteArray unquoted(const char *begin, const char *end)
{
    QByteArray line = QByteArray::fromRawData(begin, int(end - begin));
    if (line.contains('"')) {
        line.detach();
        line.replace('"', QByteArray());
    }
    return line;
}

// Splits at ';', keeping empty parts.
void splitCells(const QByteArray &line, QVector<QByteArray> &cells)
{
    cells.clear();
    const char *data = line.constData();
    const int size = line.size();
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        if (i == size || data[i] == ';') {
            cells.append(QByteArray::fromRawData(data + start, i - start));
            start = i + 1;
        }
    }
}

// Locale-independent; what is not a number reads as 0.
double number(const QByteArray &cell)
{
    bool ok = false;
    const double value = cell.toDouble(&ok);
    return ok ? value : 0.0;
}

void fill(ChannelSensors &spectrum, const QVector<QCPGraphData> &points)
{
    bool sorted = true;
    for (int i = 1; i < points.size() && sorted; ++i)
        sorted = points.at(i - 1).key <= points.at(i).key;
    spectrum.points->set(points, sorted);
}

// The file at once: one read, then parsing in memory.
bool readWhole(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

SpectrumFileContent readCsvSpectra(const QString &path)
{
    SpectrumFileContent content;
    QByteArray bytes;
    if (!readWhole(path, bytes)) {
        content.status = SpectrumFileContent::CannotOpen;
        return content;
    }
    if (bytes.isEmpty()) {
        content.status = SpectrumFileContent::Empty;
        return content;
    }

    const char *cursor = bytes.constData();
    const char *const end = cursor + bytes.size();
    auto nextLine = [&cursor, end]() {
        const char *lineEnd = static_cast<const char *>(std::memchr(cursor, '\n', end - cursor));
        const char *next = lineEnd ? lineEnd + 1 : end;
        if (!lineEnd)
            lineEnd = end;
        if (lineEnd > cursor && lineEnd[-1] == '\r')
            --lineEnd;
        const QByteArray line = unquoted(cursor, lineEnd);
        cursor = next;
        return line;
    };

    const QStringList titleCells = QString::fromUtf8(nextLine()).split(QLatin1Char(';'));
    const QStringList names = titleCells.mid(1);
    if (names.isEmpty()) {
        content.status = SpectrumFileContent::BadTitle;
        return content;
    }
    const int count = names.size();
    // Rows are counted once so every column is reserved, not grown.
    const int rows = int(std::count(cursor, end, '\n')) + 1;
    QVector<QVector<QCPGraphData>> columns(count);
    for (QVector<QCPGraphData> &column : columns)
        column.reserve(rows);
    QVector<QByteArray> cells;
    while (cursor < end) {
        splitCells(nextLine(), cells);
        if (cells.size() - 1 != count) {
            content.status = SpectrumFileContent::BadRow;
            return content;
        }
        const double key = number(cells.at(0));
        for (int j = 0; j < count; ++j)
            columns[j].append(QCPGraphData(key, number(cells.at(j + 1))));
    }
    content.names = names;
    content.spectra.reserve(count);
    for (int j = 0; j < count; ++j) {
        content.spectra.append(newSpectrum());
        fill(content.spectra.last(), columns.at(j));
    }
    return content;
}

SpectrumFileContent readBinSpectra(const QString &path)
{
    SpectrumFileContent content;
    QByteArray bytes;
    if (!readWhole(path, bytes)) {
        content.status = SpectrumFileContent::CannotOpen;
        return content;
    }
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    const int count = size > 0 ? data[0] : 0;
    const qint64 points = size > 0 ? (size - 1) / (4 * qint64(count) + 4) : 0;
    // Never past the end: a value the file does not hold reads as 0.
    auto floatAt = [data, size](qint64 index) {
        const qint64 offset = 1 + 4 * index;
        return offset + 4 <= size ? double(qFromLittleEndian<float>(data + offset)) : 0.0;
    };
    QVector<QCPGraphData> spectrum;
    spectrum.resize(int(points));
    for (int k = 0; k < count; ++k) {
        for (qint64 i = 0; i < points; ++i)
            spectrum[int(i)] = QCPGraphData(floatAt(i), floatAt(points * (k + 1) + i));
        content.spectra.append(newSpectrum());
        fill(content.spectra.last(), spectrum);
        content.names.append(QString::number(k));
    }
    return content;
}
