#include "views/graphfilereader.h"

#include "views/viewerfile.h"

#include <qcustomplot.h>

#include <QDateTime>

namespace {

const QString timeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

} // namespace

GraphFileContent readGraphFile(const QString &path)
{
    return readGraphFile(path, maxGraphFileBytes, maxGraphValues);
}

GraphFileContent readGraphFile(const QString &path, qint64 maxBytes, qint64 maxValues)
{
    GraphFileContent content;
    ViewerFile file = readViewerFile(path, maxBytes);
    switch (file.status) {
    case ViewerFile::Ok:
        break;
    case ViewerFile::CannotOpen:
        content.status = GraphFileContent::CannotOpen;
        content.error = file.error;
        return content;
    case ViewerFile::NotRegular:
        content.status = GraphFileContent::NotRegular;
        return content;
    case ViewerFile::TooLarge:
        content.status = GraphFileContent::TooLarge;
        return content;
    }
    if (file.bytes.isEmpty()) {
        content.status = GraphFileContent::Empty;
        return content;
    }

    ViewerLines lines(file.bytes);

    const QByteArray titleLine = lines.next();
    // Counted before splitting: a line of separators alone is no list of names.
    if (titleLine.count(';') > maxGraphColumns) {
        content.status = GraphFileContent::TooManyColumns;
        return content;
    }
    QStringList titles = QString::fromUtf8(titleLine).split(QLatin1Char(';'));
    titles.removeFirst();
    if (titles.size() % 3 != 0) {
        content.status = GraphFileContent::BadTitles;
        return content;
    }
    const int count = titles.size();
    // Every further line is a row of `count` values, or the file is refused
    // before its end: counted first, so no point is made past the limit and
    // each column is reserved once, not grown.
    const qint64 rows = countViewerLines(lines.rest(), lines.restEnd());
    if (rows * count > maxValues) {
        content.status = GraphFileContent::TooManyValues;
        return content;
    }
    QVector<QVector<QCPGraphData>> points(count);
    for (QVector<QCPGraphData> &column : points)
        column.reserve(int(rows));
    QVector<ViewerCell> cells;
    while (!lines.atEnd()) {
        // Kept while its cells are read: a line that had quotes is a copy.
        const QByteArray line = lines.next();
        splitViewerCells(line, count + 1, cells);
        const ViewerCell timeCell = cells.at(0);
        const QDateTime time = QDateTime::fromString(
                QString::fromLatin1(timeCell.first, int(timeCell.second - timeCell.first)),
                timeFormat);
        // A line that is not a time and the values of every column is not
        // a graph file's: nothing is taken from the file.
        if (cells.size() != count + 1 || !time.isValid()) {
            content.status = GraphFileContent::BadRow;
            return content;
        }
        const double key = time.toMSecsSinceEpoch() / 1000.0; // seconds since the epoch
        for (int i = 0; i < count; ++i)
            points[i].append(QCPGraphData(key, viewerCellNumber(cells.at(i + 1))));
    }
    content.records.resize(count);
    for (int i = 0; i < count; ++i) {
        content.records[i].name = titles.at(i);
        content.records[i].graphData.reset(new QCPGraphDataContainer);
        content.records[i].graphData->add(points.at(i));
        points[i] = QVector<QCPGraphData>(); // the points live on in the container only
    }
    return content;
}
