#pragma once

#include "core/coreglobal.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>

class LoggerWidget;
class QWidget;

// The framework's one sink for the messages of the kernel and the modules.
// Each message becomes a short line for the log view (always) and a tagged
// line in the log file (when its level is within the write level). Lives in
// the GUI thread; modules in pool threads reach it through queued `state`
// signals. No lock: every member runs in the logger's own thread.
class ZO_CORE_EXPORT Logger : public QObject
{
    Q_OBJECT

public:
    // Message levels, 1 (critical) to 6 (debug). Plain integers: any other
    // value is accepted, tagged as 6 and compared by its own value.
    enum Level : int { CC = 1, EE = 2, WW = 3, II = 4, MM = 5, DD = 6 };
    Q_ENUM(Level)

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;

    // Takes effect from the next message; never opens or closes the file.
    // 0 means no log file.
    void setLevelWrite(Logger::Level level);
    // Closes the open file, then (unless the write level is 0) opens `name`
    // for appending and writes a banner.
    void setFile(const QString &name);
    void setMaximumBlockCount(int count);
    // Creates the view once, as a child of `parent`; later calls do nothing.
    void createWidget(QWidget *parent);
    // Logs "can't open log_file !!!" first when no file is open.
    LoggerWidget *getWidget();

    bool isFileOpened() const { return fileOpened; }
    Logger::Level levelWrite() const { return writeLevel; }

    // "(CC)".."(DD)" and "C".."D"; any other level maps like 6.
    static QString levelTag(Logger::Level level);
    static QString levelType(Logger::Level level);

public slots:
    void append(QString strout, Logger::Level level = Logger::MM);
    // Formats and dispatches one message, labelled after the module whose
    // signal is being delivered.
    void timedAppend(QString strout, Logger::Level level);

signals:
    void print(QString text, QString type);

private:
    void dispatch(const QString &text, Logger::Level level, const QString &label);
    QString senderLabel() const;
    void refreshStamps();

    QFile file;
    bool fileOpened = false;
    QPointer<LoggerWidget> widget; // owned; may die first with the host's window
    int maximumBlockCount = 500;
    Logger::Level writeLevel = II;

    // The clock is read per message, the stamps are formatted once per second.
    qint64 stampSecond = std::numeric_limits<qint64>::min();
    QString viewStamp; // "hh:mm:ss"
    QByteArray fileStamp; // "dd MMM hh:mm:ss", UTF-8
    QByteArray line; // reused buffer of one file line
};

// Connections made by text spell the level "Logger::Level", qualified even
// inside Logger, or Qt refuses to match the signatures.
ZO_CORE_EXPORT void registerLoggerLevelMetaType();
