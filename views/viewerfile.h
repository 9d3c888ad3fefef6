#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// A file the operator asked a viewer to open, read whole; safe on any
// thread. Only a regular file, judged on what the path leads to after its
// links, of at most `maxBytes` is read: a FIFO would block the reader until
// a writer comes and a device such as /dev/zero never ends.
struct ViewerFile
{
    enum Status {
        Ok,
        CannotOpen, // `error` says why
        NotRegular,
        TooLarge,
    };

    Status status = Ok;
    QString error;
    QByteArray bytes;
};

ViewerFile readViewerFile(const QString &path, qint64 maxBytes);

// The number of lines ViewerLines gives from `begin` to `end`: one per line
// end, and one more for a last line without its end.
qint64 countViewerLines(const char *begin, const char *end);

// One cell of a ";"-separated line: its first character and one past its
// last, pointing into the line.
using ViewerCell = QPair<const char *, const char *>;

// Splits `line` at ';', keeping empty cells. Stops after `maxCells` cells,
// so a line of nothing but separators costs no more than a valid one; the
// caller sees more cells than it wants and refuses the line.
void splitViewerCells(const QByteArray &line, int maxCells, QVector<ViewerCell> &cells);

// A decimal number with "." as the decimal point and blanks around it
// allowed; what is not a number reads as 0, or sets *ok false.
double viewerCellNumber(ViewerCell cell, bool *ok = nullptr);

// `bytes` without every double quote; copies only when there is one.
QByteArray withoutQuotes(const char *begin, const char *end);

// The lines of a file's bytes, one at a time, each without its line end
// (LF or CR LF) and without double quotes. `bytes` must outlive the reader.
class ViewerLines
{
public:
    explicit ViewerLines(const QByteArray &bytes)
        : cursor(bytes.constData())
        , end(bytes.constData() + bytes.size())
    { }
    bool atEnd() const { return cursor >= end; }
    QByteArray next();
    // The bytes not read yet.
    const char *rest() const { return cursor; }
    const char *restEnd() const { return end; }

private:
    const char *cursor;
    const char *end;
};
