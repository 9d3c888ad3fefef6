#pragma once

#include <QObject>

#include <memory>

class QFile;
class QTextStream;

// The message pane's optional copy of its lines in a text file of its own.
// Writes nothing until restart() has opened a file.
class FileLogger : public QObject
{
    Q_OBJECT

public:
    enum TimePrinting {
        DateAndTime = 0,
        TimeOnly = 1,
        NoTime = 2,
    };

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
    QString directory;
    QString fileName;
    std::unique_ptr<QFile> file;
    std::unique_ptr<QTextStream> stream;
};
