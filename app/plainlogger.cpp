#include "app/plainlogger.h"

#include "app/filelogger.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString stamped(const QString &format, const QString &msg)
{
    return QLatin1Char('[') + QDateTime::currentDateTime().toString(format) + QStringLiteral("] ")
            + msg;
}

const QString dateTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

} // namespace

PlainLogger::PlainLogger(bool withFiling, const QString &path, bool fixedMode, int fixedLineCount,
                         QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setMaximumBlockCount(maxLineCount);
    setCenterOnScroll(true);
    setFixedMode(fixedMode, fixedLineCount);
    if (withFiling)
        fileLogger = new FileLogger(path, this);
}

void PlainLogger::printMessage(const QString &msg)
{
    appendLine(stamped(dateTimeFormat, msg));
}

void PlainLogger::printMessage(const QString &msg, int type)
{
    switch (type) {
    case 0:
        appendLine(stamped(dateTimeFormat, msg));
        break;
    case 1:
        appendLine(stamped(QStringLiteral("hh:mm:ss"), msg));
        break;
    case 2:
        appendLine(msg);
        break;
    default:
        break;
    }
}

void PlainLogger::putMessage(const QString &msg)
{
    appendPlainText(stamped(dateTimeFormat, msg));
}

void PlainLogger::appendLine(const QString &line)
{
    appendPlainText(line);
    if (fileLogger)
        fileLogger->printMessage(line, FileLogger::NoTime);
}

void PlainLogger::setFixedMode(bool fixed, int lineCount)
{
    fixedMode = fixed;
    fixedLineCount = lineCount;
    setSizePolicy(QSizePolicy::Expanding, fixed ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    applyFixedHeight();
}

void PlainLogger::setFixedLineCount(int lineCount)
{
    fixedLineCount = lineCount;
    applyFixedHeight();
}

void PlainLogger::applyFixedHeight()
{
    if (!fixedMode)
        return;
    const int height = fontMetrics().lineSpacing() * fixedLineCount;
    setMinimumHeight(height);
    setMaximumHeight(height);
}

void PlainLogger::setWithFiling(bool on, const QString &path)
{
    if (on && !fileLogger) {
        fileLogger = new FileLogger(path, this);
    } else if (!on && fileLogger) {
        delete fileLogger;
        fileLogger = nullptr;
    }
}

void PlainLogger::setPath(const QString &path)
{
    if (fileLogger)
        fileLogger->setPath(path);
}

PlainLoggerWidget::PlainLoggerWidget(QWidget *parent)
    : QWidget(parent)
    , plainLogger(new PlainLogger(true, QString(), false, 3, this))
{
    auto *toolBar = new QToolBar(this);
    toolBar->addWidget(new QLabel(tr("  File logger  "), toolBar));
    QAction *restartAction = toolBar->addAction(tr("Restart"));
    QAction *stopAction = toolBar->addAction(tr("Stop"));
    QAction *clearAction = toolBar->addAction(tr("Clear"));
    QAction *zoomInAction = toolBar->addAction(tr("Zoom In"));
    QAction *zoomOutAction = toolBar->addAction(tr("Zoom Out"));
    QAction *folderAction = toolBar->addAction(tr("New Folder"));
    stopAction->setEnabled(false);

    connect(restartAction, &QAction::triggered, this, [this, stopAction] {
        if (plainLogger->fileCopy()->restart()) {
            stopAction->setEnabled(true);
            plainLogger->putMessage(tr("Filing started"));
        } else {
            plainLogger->putMessage(tr("Cannot open the log file %1")
                                            .arg(plainLogger->fileCopy()->currentFileName()));
        }
    });
    connect(stopAction, &QAction::triggered, this, [this, stopAction] {
        plainLogger->fileCopy()->close();
        stopAction->setEnabled(false);
        plainLogger->putMessage(tr("Filing stopped."));
    });
    connect(clearAction, &QAction::triggered, plainLogger, &QPlainTextEdit::clear);
    connect(zoomInAction, &QAction::triggered, plainLogger, [this] { plainLogger->zoomIn(1); });
    connect(zoomOutAction, &QAction::triggered, plainLogger, [this] { plainLogger->zoomOut(1); });
    connect(folderAction, &QAction::triggered, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Log path"));
        if (!dir.isEmpty())
            plainLogger->setPath(dir);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(plainLogger);
}
