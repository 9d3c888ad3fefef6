/*
 * Builds a pane that puts a tool bar above a PlainLogger created with filing on, and wires each
 * tool bar action to the logger or to its file copy. Restart and Stop drive the file copy and
 * report what happened as a message in the pane itself. Stop starts disabled, is enabled by a
 * restart that succeeds, and is disabled again when it runs. Clear and the zoom actions act on the
 * pane's text only, and New Folder hands a chosen directory to the logger as its path.
 */
#include "app/plainloggerwidget.h"

#include "app/filelogger.h"
#include "app/plainlogger.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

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
    // Nothing to stop until a restart has opened the file.
    stopAction->setEnabled(false);

    // A failed restart leaves Stop as it was and reports the file name that could not be opened.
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
    // Clear empties only the shown lines; the file copy is not touched.
    connect(clearAction, &QAction::triggered, plainLogger, &QPlainTextEdit::clear);
    connect(zoomInAction, &QAction::triggered, plainLogger, [this] { plainLogger->zoomIn(1); });
    connect(zoomOutAction, &QAction::triggered, plainLogger, [this] { plainLogger->zoomOut(1); });
    connect(folderAction, &QAction::triggered, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Log path"));
        // A cancelled dialog returns an empty string, which leaves the path as it was.
        if (!dir.isEmpty())
            plainLogger->setPath(dir);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(plainLogger);
}
