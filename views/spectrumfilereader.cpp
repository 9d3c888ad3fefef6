#include "views/spectrumfilereader.h"

#include <qcustomplot.h>

#include <QFile>
#include <QtEndian>

#include <cctype>
#include <charconv>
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

// One cell: its first character and one past its last.
using Cell = std::pair<const char *, const char *>;

// Splits at ';', keeping empty parts; the cells point into `line`.
void splitCells(const QByteArray &line, QVector<Cell> &cells)
{
    cells.clear();
    const char *begin = line.constData();
    const char *const end = begin + line.size();
    for (const char *c = begin;; ++c) {
        if (c == end || *c == ';') {
            cells.append(Cell(begin, c));
            if (c == end)
                return;
            begin = c + 1;
        }
    }
}

// Locale-independent, with blanks around it allowed as QByteArray::toDouble
// allows them; what is not a number reads as 0.
double number(Cell cell)
{
    while (cell.first < cell.second && std::isspace(uchar(*cell.first)))
        ++cell.first;
    while (cell.first < cell.second && std::isspace(uchar(cell.second[-1])))
        --cell.second;
    if (cell.first < cell.second && *cell.first == '+')
        ++cell.first;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(cell.first, cell.second, value);
    return result.ec == std::errc() && result.ptr == cell.second ? value : 0.0;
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
    QVector<Cell> cells;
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
    const qint64 available = size > 0 ? (size - 1) / 4 : 0;
    auto floatAt = [data, available](qint64 index) {
        return index < available ? double(qFromLittleEndian<float>(data + 1 + 4 * index)) : 0.0;
    };
    for (int k = 0; k < count; ++k) {
        QVector<QCPGraphData> spectrum;
        spectrum.resize(int(points));
        QCPGraphData *point = spectrum.data();
        const qint64 block = points * (k + 1);
        for (qint64 i = 0; i < points; ++i)
            point[i] = QCPGraphData(floatAt(i), floatAt(block + i));
        content.spectra.append(newSpectrum());
        fill(content.spectra.last(), spectrum);
        content.names.append(QString::number(k));
    }
    return content;
}
