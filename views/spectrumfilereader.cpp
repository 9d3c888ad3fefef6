#include "views/spectrumfilereader.h"

#include "views/viewerfile.h"

#include <qcustomplot.h>

#include <QtEndian>

#include <utility>

namespace {

ChannelSensors newSpectrum()
{
    ChannelSensors spectrum;
    spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
    return spectrum;
}

void fill(ChannelSensors &spectrum, const QVector<QCPGraphData> &points)
{
    bool sorted = true;
    for (int i = 1; i < points.size() && sorted; ++i)
        sorted = points.at(i - 1).key <= points.at(i).key;
    spectrum.points->set(points, sorted);
}

// The file at once: one read, then parsing in memory.
bool readWhole(const QString &path, qint64 maxBytes, SpectrumFileContent &content,
               QByteArray &bytes)
{
    ViewerFile file = readViewerFile(path, maxBytes);
    switch (file.status) {
    case ViewerFile::Ok:
        bytes = std::move(file.bytes);
        return true;
    case ViewerFile::CannotOpen:
        content.status = SpectrumFileContent::CannotOpen;
        content.error = file.error;
        return false;
    case ViewerFile::NotRegular:
        content.status = SpectrumFileContent::NotRegular;
        return false;
    case ViewerFile::TooLarge:
        content.status = SpectrumFileContent::TooLarge;
        return false;
    }
    return false;
}

} // namespace

SpectrumFileContent readCsvSpectra(const QString &path)
{
    return readCsvSpectra(path, maxSpectrumFileBytes, maxSpectrumPoints);
}

SpectrumFileContent readCsvSpectra(const QString &path, qint64 maxBytes, qint64 maxPoints)
{
    SpectrumFileContent content;
    QByteArray bytes;
    if (!readWhole(path, maxBytes, content, bytes))
        return content;
    if (bytes.isEmpty()) {
        content.status = SpectrumFileContent::Empty;
        return content;
    }

    ViewerLines lines(bytes);

    const QByteArray titleLine = lines.next();
    // Counted before splitting: a line of separators alone is no list of names.
    if (titleLine.count(';') > maxSpectrumColumns) {
        content.status = SpectrumFileContent::TooManyColumns;
        return content;
    }
    const QStringList titleCells = QString::fromUtf8(titleLine).split(QLatin1Char(';'));
    const QStringList names = titleCells.mid(1);
    if (names.isEmpty()) {
        content.status = SpectrumFileContent::BadTitle;
        return content;
    }
    const int count = names.size();
    // Every further line is a row of a point per spectrum, or the file is
    // refused before its end: counted first, so no point is made past the
    // limit and every column is reserved once, not grown.
    const qint64 rows = countViewerLines(lines.rest(), lines.restEnd());
    if (rows * count > maxPoints) {
        content.status = SpectrumFileContent::TooManyPoints;
        return content;
    }
    QVector<QVector<QCPGraphData>> columns(count);
    for (QVector<QCPGraphData> &column : columns)
        column.reserve(int(rows));
    QVector<ViewerCell> cells;
    while (!lines.atEnd()) {
        // Kept while its cells are read: a line that had quotes is a copy.
        const QByteArray line = lines.next();
        splitViewerCells(line, count + 1, cells);
        if (cells.size() - 1 != count) {
            content.status = SpectrumFileContent::BadRow;
            return content;
        }
        const double key = viewerCellNumber(cells.at(0));
        for (int j = 0; j < count; ++j)
            columns[j].append(QCPGraphData(key, viewerCellNumber(cells.at(j + 1))));
    }
    content.names = names;
    content.spectra.reserve(count);
    for (int j = 0; j < count; ++j) {
        content.spectra.append(newSpectrum());
        fill(content.spectra.last(), columns.at(j));
        columns[j] = QVector<QCPGraphData>(); // the points live on in the container only
    }
    return content;
}

SpectrumFileContent readBinSpectra(const QString &path)
{
    return readBinSpectra(path, maxSpectrumFileBytes, maxSpectrumPoints);
}

SpectrumFileContent readBinSpectra(const QString &path, qint64 maxBytes, qint64 maxPoints)
{
    SpectrumFileContent content;
    QByteArray bytes;
    if (!readWhole(path, maxBytes, content, bytes))
        return content;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    const int count = size > 0 ? data[0] : 0;
    const qint64 points = size > 0 ? (size - 1) / (4 * qint64(count) + 4) : 0;
    if (points * count > maxPoints) {
        content.status = SpectrumFileContent::TooManyPoints;
        return content;
    }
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
