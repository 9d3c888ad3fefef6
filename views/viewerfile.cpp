/*
 * Reads a file for the viewer into memory within a size bound, then cuts its bytes into lines and
 * semicolon-separated cells read as numbers. readViewerFile rejects files that are not regular or
 * exceed maxBytes, giving the reason in status and error; on success bytes holds exactly what was
 * read. ViewerLines::next moves a cursor through the bytes and returns each line without its "\n",
 * a trailing "\r" or any double quote. splitViewerCells cuts such a line at each ';', and
 * viewerCellNumber trims and parses one cell.
 */
#include "views/viewerfile.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

ViewerFile readViewerFile(const QString &path, qint64 maxBytes)
{
    ViewerFile result;
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting for a FIFO's writer, then judged by what was
    // opened: a link changed after a check cannot bring a device in.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.status = ViewerFile::CannotOpen;
        result.error = qt_error_string(errno);
        return result;
    }
    struct stat info;
    // A failing fstat is reported as NotRegular as well.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.status = ViewerFile::NotRegular;
        return result;
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        result.status = ViewerFile::TooLarge;
        return result;
    }
    // AutoCloseHandle gives the descriptor to QFile, which closes it from here on; only a failed
    // open leaves the close to this code.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.status = ViewerFile::CannotOpen;
        result.error = file.errorString();
        return result;
    }
    const qint64 statSize = info.st_size;
#else
    const QFileInfo info(path);
    // A missing path passes this check and fails at the open below with CannotOpen.
    if (info.exists() && !info.isFile()) {
        result.status = ViewerFile::NotRegular;
        return result;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ViewerFile::CannotOpen;
        result.error = file.errorString();
        return result;
    }
    const qint64 statSize = file.size();
    if (statSize > maxBytes) {
        result.status = ViewerFile::TooLarge;
        return result;
    }
#endif
    // Sized by the file, not by the bound: a small file costs its own bytes.
    // One byte past its size tells a file that grew while it was read; it is
    // then read on in pieces, up to one byte past the bound.
    constexpr qint64 growthPieceBytes = 1024 * 1024;
    // With statSize 100 and maxBytes 1000 the capacity is 101: reading stops at 100. If the file
    // grew to 101 bytes, the capacity rises to min(101 + 1 MiB, 1001) = 1001. With statSize 5000
    // it starts at 1001, and reaching 1001 bytes gives TooLarge.
    qint64 capacity = std::min(statSize, maxBytes) + 1;
    QByteArray bytes(int(capacity), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        const qint64 read = file.read(bytes.data() + got, capacity - got);
        // A read error is reported as CannotOpen, with QFile's message.
        if (read < 0) {
            result.status = ViewerFile::CannotOpen;
            result.error = file.errorString();
            return result;
        }
        if (read == 0)
            break;
        got += read;
        if (got > maxBytes) {
            result.status = ViewerFile::TooLarge;
            return result;
        }
        if (got == capacity) {
            capacity = std::min(capacity + growthPieceBytes, maxBytes + 1);
            bytes.resize(int(capacity));
        }
    }
    bytes.resize(int(got));
    result.bytes = std::move(bytes);
    return result;
}

qint64 countViewerLines(const char *begin, const char *end)
{
    const qint64 lineEnds = std::count(begin, end, '\n');
    // A last line without "\n" still counts: "a\nb" gives 2, "a\n" gives 1, and an empty range
    // gives 0.
    return lineEnds + (end > begin && end[-1] != '\n' ? 1 : 0);
}

void splitViewerCells(const QByteArray &line, int maxCells, QVector<ViewerCell> &cells)
{
    cells.clear();
    const char *begin = line.constData();
    const char *const end = begin + line.size();
    // Each ';' closes a cell, so "1;2;" gives "1", "2" and an empty cell. Splitting stops once
    // there are more than maxCells cells: with maxCells 2, "a;b;c;d" gives a, b and c.
    for (const char *c = begin;; ++c) {
        if (c == end || *c == ';') {
            cells.append(ViewerCell(begin, c));
            if (c == end || cells.size() > maxCells)
                return;
            begin = c + 1;
        }
    }
}

double viewerCellNumber(ViewerCell cell, bool *ok)
{
    while (cell.first < cell.second && std::isspace(uchar(*cell.first)))
        ++cell.first;
    while (cell.first < cell.second && std::isspace(uchar(cell.second[-1])))
        --cell.second;
    // A leading '+' is skipped because from_chars does not accept it.
    if (cell.first < cell.second && *cell.first == '+')
        ++cell.first;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(cell.first, cell.second, value);
    // The whole trimmed cell must parse: "1.5x" and out-of-range values fail, and the result is
    // then 0.
    const bool number = result.ec == std::errc() && result.ptr == cell.second;
    if (ok)
        *ok = number;
    return number ? value : 0.0;
}

QByteArray withoutQuotes(const char *begin, const char *end)
{
    // Without a quote the result shares the caller's bytes, so it stays valid only while they do.
    QByteArray line = QByteArray::fromRawData(begin, int(end - begin));
    if (line.contains('"')) {
        line.detach();
        line.replace('"', QByteArray());
    }
    return line;
}

QByteArray ViewerLines::next()
{
    const char *lineEnd = static_cast<const char *>(std::memchr(cursor, '\n', end - cursor));
    const char *following = lineEnd ? lineEnd + 1 : end;
    if (!lineEnd)
        lineEnd = end;
    // Drops the "\r" of a "\r\n" line end.
    if (lineEnd > cursor && lineEnd[-1] == '\r')
        --lineEnd;
    const QByteArray line = withoutQuotes(cursor, lineEnd);
    cursor = following;
    return line;
}
