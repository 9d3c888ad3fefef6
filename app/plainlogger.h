#pragma once

#include <QPlainTextEdit>

class FileLogger;

// The read-only message pane: time-stamped lines, only the most recent
// maxLineCount kept, optionally copied into a file of its own. A message
// longer than maxShownLength is shown cut, with a note of what was left
// out; the file copy keeps it whole.
class PlainLogger : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLineCount = 20;
    // Characters of one message shown. The text layout of a long line
    // without spaces grows much faster than its length (200 KB took 1.5 s,
    // 1 MB up to 46 s of the GUI thread); 4000 characters lay out at once
    // and are more than the six-line pane can show anyway.
    static constexpr int maxShownLength = 4000;

    explicit PlainLogger(bool withFiling = false, const QString &path = QString(),
                         bool fixedMode = false, int fixedLineCount = 3, QWidget *parent = nullptr);

    void putMessage(const QString &msg);
    void setFixedMode(bool fixed, int lineCount);
    void setFixedLineCount(int lineCount);
    void setWithFiling(bool on, const QString &path);
    void setPath(const QString &path);

    FileLogger *fileCopy() const { return fileLogger; }
    bool isFixedMode() const { return fixedMode; }
    int lineCount() const { return fixedLineCount; }

public slots:
    void printMessage(const QString &msg);
    // 0 date and time, 1 time only, 2 the message unchanged.
    void printMessage(const QString &msg, int type);

private:
    // `line` cut to maxShownLength, with the note of the cut.
    static QString shown(const QString &line);
    void appendLine(const QString &line);
    void applyFixedHeight();

    FileLogger *fileLogger = nullptr; // owned as a child; null when filing is off
    bool fixedMode = false;
    int fixedLineCount = 3;
};
