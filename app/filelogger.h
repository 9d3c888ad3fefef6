#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QByteArray;
class QFile;

// The message pane's optional copy of its lines in a text file of its own.
// Writes nothing until restart() has opened a file. Used in the GUI thread.
//
// Each line goes to the system in one write. A line the disk refuses (all
// of it, or all but its start) is cut back out of the file, dropped and
// counted, never kept: the next line that goes in is preceded by a line saying how many
// were dropped and why, in the system's words. The failure is told once per
// run of failed writes through the log, at most once per
// writeFailureReportIntervalMs.
class FileLogger : public QObject
{
    Q_OBJECT

public:
    enum TimePrinting {
        DateAndTime = 0,
        TimeOnly = 1,
        NoTime = 2,
    };

    // The pane writes a line per message: a disk that fills and frees by
    // turns would otherwise put a warning in the log with every other one.
    static constexpr qint64 writeFailureReportIntervalMs = 60 * 1000;

    // An empty path means the user's default directory.
    explicit FileLogger(const QString &path, QObject *parent = nullptr);
    ~FileLogger() override;

    // Closes the current file and opens "log_<time>.txt" in the directory
    // for appending (a restart within the same second reopens the same file).
    bool restart();
    void close();
    QString currentFileName() const { return fileName; }

public slots:
    void printMessage(const QString &msg);
    void printMessage(const QString &msg, FileLogger::TimePrinting t);
    // Takes effect at the next restart().
    void setPath(const QString &path);

private:
    // Writes `bytes` whole, or cuts what went in back out and
    // returns false with the system's words in `reason`.
    bool writeWhole(const QByteArray &bytes, QString *reason);
    void reportFailure(const QString &reason);

    QString directory;
    QString fileName;
    std::unique_ptr<QFile> file;
    // The file ends with a line that a kill or a refused write cut: the next
    // line must start on a line of its own.
    bool lineEndOwed = false;
    // Lines the disk refused, not yet written as a count, and the system's
    // words for the last refusal.
    qint64 refusedLines = 0;
    QString refusedReason;
    bool writeFailing = false;
    QElapsedTimer sinceFailureReport; // invalid before the first report
};
