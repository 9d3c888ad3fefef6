/*
 * Implements the spectrum trace view: a channel tree beside a tracer plot, with four actions
 * placed in the first main window's tool bar and action menu while the view is shown. A CSV or BIN
 * file, chosen by suffix, is read on a pool thread; onFileRead takes the result, showFile either
 * reports a refusal or replaces traces, and addTraces adds curves in batches of curvesPerBatch
 * driven by a single-shot timer. The open button stays disabled while a read runs or batches
 * remain, and clearView stops a batch run. Only the legend check box is kept in the settings.
 */
#include "views/viewtraces.h"

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "ui_viewtraces.h"
#include "views/graphsensorstree.h"
#include "views/graphsensorstreemodel.h"
#include "views/osatracer.h"
#include "views/spectrumfilereader.h"
#include "views/tracefiles.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QtConcurrent>

namespace {

// A single key shared by every trace view, whatever its host.
const QString viewTracesLegendKey = QStringLiteral("/view_traces/checkbox_legend");

// Curves added per turn of the event loop while a file is shown: some tens of
// milliseconds of work, so that the window answers between batches.
constexpr int curvesPerBatch = 256;

// Returns the first top-level widget that is a MainWindow, or null when there is none.
MainWindow *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// Tool tip, status tip and What's This all get the same text.
void setTracesTips(QAction *action, const QString &text)
{
    action->setToolTip(text);
    action->setStatusTip(text);
    action->setWhatsThis(text);
}

} // namespace

ViewTraces::ViewTraces(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui::ViewTraces)
    , prompt(userPrompt)
{
    ui->setupUi(this);
    // The parent is not consulted: the first main window found provides the bar and the menu.
    if (MainWindow *window = findMainWindow()) {
        toolBar = window->toolBar();
        actionMenu = window->submenuAction();
    }
    createActions();
    OSATracer *plot = ui->widgetPlot;
    GraphSensorsTree *tree = ui->widgetTree;

    // A channel checked in the tree shows or hides its curve on the plot directly.
    connect(tree, &GraphSensorsTree::graphChecked, plot, &OSATracer::setChecked);
    connect(plot, &OSATracer::yMinMaxChanged, this, &ViewTraces::onYMinMaxChanged);
    connect(ui->pushButtonSelect, &QPushButton::clicked, this, &ViewTraces::onSelectRect);
    connect(this, &ViewTraces::selectRect, plot, &OSATracer::scaleRect);
    connect(this, &ViewTraces::resetScale, plot, &OSATracer::resetScalling);
    connect(this, &ViewTraces::setMouseToRectSelect, plot, &OSATracer::setMouseToRectScale);
    connect(this, &ViewTraces::redrawTraces, plot, &OSATracer::dataChanged);
    connect(ui->toolButtonFile, &QToolButton::clicked, this, &ViewTraces::onLoadFile);
    ui->checkBoxLegend->setChecked(plot->legendVisible());
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &OSATracer::setLegendVisible);
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &OSATracer::dataChanged);
    connect(tree, &GraphSensorsTree::errorMessage, this, &ViewTraces::errorMessage);
    connect(tree, &GraphSensorsTree::logMessage, this, &ViewTraces::logMessage);
    connect(this, &ViewTraces::fixAspectRatio, plot, &OSATracer::setFixAspectRatio);
    connect(plot, &OSATracer::mousePosChanged, this, &ViewTraces::onMousePosChanged);
    connect(&reader, &QFutureWatcher<SpectrumFileContent>::finished, this, &ViewTraces::onFileRead);
    // Single shot: addTraceBatch restarts it only while curves remain, so two batches never run at
    // once.
    curveBatches.setSingleShot(true);
    connect(&curveBatches, &QTimer::timeout, this, &ViewTraces::addTraceBatch);

    // Starts with nothing checked; addTraceBatch checks everything once a file is fully shown.
    tree->setAllGraphChecked(false);
    onMouseToRectSelection();
    // trigger() checks the checkable action and calls onFixAspectRatio(true), so the view starts
    // with a fixed aspect ratio.
    aspectRatioAction->trigger();
    restoreSettings();
}

// A read still running is left to finish on its pool thread: it shares
// nothing with the view, is bounded by the file size limit, and its result
// goes with the watcher.
ViewTraces::~ViewTraces()
{
    // Takes the actions and separators out of the host's bar and menu before they are deleted with
    // the view.
    refreshActions(false);
    delete ui;
}

// All four actions and both separators are children of the view, and their triggers are connected
// here.
void ViewTraces::createActions()
{
    clearAction
            = new QAction(QIcon(QStringLiteral(":/images/clear.png")), tr("Clear Spectrums"), this);
    setTracesTips(clearAction, tr("Clear Spectrums"));
    maxScaleAction
            = new QAction(QIcon(QStringLiteral(":/images/max2.png")), tr("Maximum Scale"), this);
    setTracesTips(maxScaleAction, tr("Reset scale to maximum"));
    rectSelectAction
            = new QAction(QIcon(QStringLiteral(":/images/select.png")), tr("Select Rect"), this);
    setTracesTips(rectSelectAction, tr("Scale using Select rect"));
    rectSelectAction->setCheckable(true);
    aspectRatioAction
            = new QAction(QIcon(QStringLiteral(":/images/aspect2.png")), tr("Aspect Ratio"), this);
    setTracesTips(aspectRatioAction, tr("Fix Aspect Ratio"));
    aspectRatioAction->setCheckable(true);
    toolBarSeparator = new QAction(this);
    toolBarSeparator->setSeparator(true);
    menuSeparator = new QAction(this);
    menuSeparator->setSeparator(true);

    connect(clearAction, &QAction::triggered, this, &ViewTraces::clear);
    connect(maxScaleAction, &QAction::triggered, this, &ViewTraces::resetScale);
    connect(rectSelectAction, &QAction::triggered, this, &ViewTraces::onMouseToRectSelection);
    connect(aspectRatioAction, &QAction::triggered, this, &ViewTraces::onFixAspectRatio);
}

// The order in which the actions appear in both the bar and the menu.
QList<QAction *> ViewTraces::viewActions() const
{
    return {clearAction, maxScaleAction, aspectRatioAction, rectSelectAction};
}

void ViewTraces::refreshActions(bool visible)
{
    const QList<QAction *> actions = viewActions();
    // The bar takes the actions followed by a separator, the menu a separator followed by the
    // actions, e.g. a bar [Open, Quit] becomes [Open, Clear, Max, Aspect, Select, |, Quit].
    const QList<QAction *> barActions = QList<QAction *>(actions) << toolBarSeparator;
    const QList<QAction *> menuActions = QList<QAction *>{menuSeparator} + actions;
    if (visible) {
        if (actionMenu)
            actionMenu->addActions(menuActions);
        if (toolBar) {
            // Before the bar's own last action; an empty bar takes them at its end.
            const QList<QAction *> present = toolBar->actions();
            toolBar->insertActions(present.isEmpty() ? nullptr : present.last(), barActions);
        }
    } else {
        for (QAction *action : barActions) {
            if (toolBar)
                toolBar->removeAction(action);
        }
        for (QAction *action : menuActions) {
            if (actionMenu)
                actionMenu->removeAction(action);
        }
    }
    // The enabled state follows the view's on both show and hide.
    for (QAction *action : actions)
        action->setEnabled(isEnabled());
}

void ViewTraces::showEvent(QShowEvent *event)
{
    refreshActions(true);
    QWidget::showEvent(event);
}

void ViewTraces::hideEvent(QHideEvent *event)
{
    refreshActions(false);
    QWidget::hideEvent(event);
}

void ViewTraces::closeEvent(QCloseEvent *event)
{
    saveSettings();
    QWidget::closeEvent(event);
}

void ViewTraces::clearView()
{
    // A batch run is stopped before traces is cleared, so a pending timer never reads an emptied
    // vector; the open button returns unless a read is still running.
    if (showing) {
        showing = false;
        curveBatches.stop();
        curveNames.clear();
        ui->toolButtonFile->setEnabled(!loading);
    }
    // Plot and tree are cleared before traces, whose elements addTraceBatch handed to the tree by
    // address.
    ui->widgetPlot->clear();
    ui->widgetTree->clear();
    traces.clear();
    ui->lineEditFile->clear();
}

// Bound to the Clear Spectrums action.
void ViewTraces::clear()
{
    clearView();
}

// Every way of ending without a change names the file, so the operator
// learns why nothing opened.
void ViewTraces::onLoadFile()
{
    // One read at a time; the button is disabled as well, but the slot may be reached from
    // elsewhere.
    if (isLoading())
        return;
    const QString path = SpectrumFiles::promptOr(prompt).getOpenFileName(
            this, tr("Open File"), userDefaultPath(),
            tr("CSV spectrum files (*.csv);;BIN spectrum files(*.bin)"));
    if (path.isEmpty())
        return;
    // The reader is chosen by suffix, case sensitive: "a.csv" reads as CSV, while "a.CSV" or
    // "a.txt" is refused with a message.
    const QString suffix = QFileInfo(path).suffix();
    SpectrumFileContent (*read)(const QString &) = nullptr;
    if (suffix == QLatin1String("csv"))
        read = &readCsvSpectra;
    else if (suffix == QLatin1String("bin"))
        read = &readBinSpectra;
    if (!read) {
        emit errorMessage(tr("Not a CSV or BIN spectrum file: %1").arg(path));
        return;
    }
    loading = true;
    readPath = path;
    ui->toolButtonFile->setEnabled(false);
    // Runs on a pool thread; onFileRead receives the result on the GUI thread through the
    // watcher's finished signal.
    reader.setFuture(QtConcurrent::run(read, path));
}

void ViewTraces::onFileRead()
{
    // Releasing the result below hands the watcher an empty future, which
    // reports itself finished as well.
    if (!loading)
        return;
    loading = false;
    // The result is taken before the future is released.
    SpectrumFileContent content = reader.result();
    reader.setFuture(QFuture<SpectrumFileContent>()); // the records live on in the view only
    // Re-enabled here, then disabled again by addTraces when the file is shown.
    ui->toolButtonFile->setEnabled(true);
    showFile(readPath, std::move(content));
}

// Every refusal except a bad row leaves the current traces on screen; a bad row clears the view
// but still shows the path.
void ViewTraces::showFile(const QString &path, SpectrumFileContent content)
{
    switch (content.status) {
    case SpectrumFileContent::CannotOpen:
        emit errorMessage(tr("Cannot open the file %1: %2").arg(path, content.error));
        return;
    case SpectrumFileContent::NotRegular:
        emit errorMessage(tr("%1 is not a regular file; only files are opened").arg(path));
        return;
    case SpectrumFileContent::TooLarge:
        emit errorMessage(tr("The file %1 is larger than %2 MB, the most a spectrum file holds")
                                  .arg(path)
                                  .arg(maxSpectrumFileBytes / (1024 * 1024)));
        return;
    case SpectrumFileContent::TooManyPoints:
        emit errorMessage(tr("The file %1 holds more than %2 points (spectra times rows), the "
                             "most the view holds")
                                  .arg(path)
                                  .arg(maxSpectrumPoints));
        return;
    case SpectrumFileContent::TooManyColumns:
        emit errorMessage(tr("The file %1 holds more than %2 spectra, the most the view shows")
                                  .arg(path)
                                  .arg(maxSpectrumColumns));
        return;
    case SpectrumFileContent::Empty:
        emit errorMessage(tr("The file %1 is empty").arg(path));
        return;
    case SpectrumFileContent::BadTitle:
        SpectrumFiles::promptOr(prompt).warning(this, tr("Error"), tr("File format is not valid."),
                                                QMessageBox::Ok, QMessageBox::NoButton);
        return;
    case SpectrumFileContent::BadRow:
        clearView();
        ui->lineEditFile->setText(path);
        emit errorMessage(tr("Invalid file"));
        return;
    case SpectrumFileContent::Ok:
        break;
    }
    // Only an accepted file gets here; the old curves and traces go before the new spectra move
    // in.
    clearView();
    traces = std::move(content.spectra);
    ui->lineEditFile->setText(path);
    // curve i takes names[i] only when the name count matches the trace count.
    addTraces(content.names);
}

// The first batch is added at once and the rest follow from the timer, with the open button
// disabled until the last.
void ViewTraces::addTraces(QStringList names)
{
    curveNames = std::move(names);
    curvesShown = 0;
    showing = true;
    ui->toolButtonFile->setEnabled(false);
    addTraceBatch();
}

void ViewTraces::addTraceBatch()
{
    if (!showing)
        return;
    OSATracer *plot = ui->widgetPlot;
    GraphSensorsTree *tree = ui->widgetTree;
    // When the counts differ, every curve falls back to its index, e.g. curve 3 is "3" in the tree
    // and "OSATrace 3" in the legend.
    const bool named = curveNames.size() == traces.size();
    // e.g. 600 traces: batches cover 0 to 255, 256 to 511 and 512 to 599, three turns of the event
    // loop.
    const int end = std::min(int(traces.size()), curvesShown + curvesPerBatch);
    {
        // Every curve is shown once all are in (below): a range refit per
        // added curve would cost the square of their count.
        const QSignalBlocker quiet(tree);
        for (int i = curvesShown; i < end; ++i) {
            QCPGraph *graph = plot->add(i, traces.at(i), false);
            // A trace the plot refuses gets no tree entry but still counts towards curvesShown.
            if (!graph)
                continue;
            const QString name = named ? curveNames.at(i) : QString::number(i);
            const QString label = named ? curveNames.at(i) : QStringLiteral("OSATrace %1").arg(i);
            // The tree is given the address of traces[i], so traces must keep its elements in
            // place while the tree shows them.
            tree->addAnonymousTrace(graph, &traces[i], i, name);
            graph->setName(label); // drawn once, when all are in
        }
    }
    curvesShown = end;
    if (curvesShown < traces.size()) {
        // No interval is set, so the timer fires on the next turn of the event loop.
        curveBatches.start();
        return;
    }
    // Last batch: the names are dropped, the button returns unless a new read has begun, and all
    // curves are checked and drawn once.
    showing = false;
    curveNames.clear();
    ui->toolButtonFile->setEnabled(!loading);
    tree->treeModel()->setHeaders(QStringLiteral("Каналы"));
    tree->setAllGraphChecked(true);
    plot->setAllChecked(true);
    emit redrawTraces();
}

// The typed corners in plot coordinates, sent as x1, y1, x2, y2.
void ViewTraces::onSelectRect()
{
    emit selectRect(ui->doubleSpinBoxXMin->value(), ui->doubleSpinBoxYMin->value(),
                    ui->doubleSpinBoxXMax->value(), ui->doubleSpinBoxYMax->value());
}

// Only the y spin boxes follow the data's range; the x spin boxes keep their own.
void ViewTraces::onYMinMaxChanged(double ymin, double ymax)
{
    ui->doubleSpinBoxYMin->setRange(ymin, ymax);
    ui->doubleSpinBoxYMax->setRange(ymin, ymax);
}

// Checked means rectangle mode: the typed-range controls are enabled, and the action then offers
// the wheel mode a click switches to.
void ViewTraces::onMouseToRectSelection()
{
    const bool rect = rectSelectAction->isChecked();
    for (QWidget *widget : std::initializer_list<QWidget *>{
                 ui->doubleSpinBoxXMin, ui->doubleSpinBoxXMax, ui->doubleSpinBoxYMin,
                 ui->doubleSpinBoxYMax, ui->pushButtonSelect}) {
        widget->setEnabled(rect);
    }
    emit setMouseToRectSelect(rect);
    if (rect) {
        rectSelectAction->setIcon(QIcon(QStringLiteral(":/images/wheel.png")));
        setTracesTips(rectSelectAction, tr("Scale using Mouse wheel"));
    } else {
        rectSelectAction->setIcon(QIcon(QStringLiteral(":/images/select.png")));
        setTracesTips(rectSelectAction, tr("Scale using Select rect"));
    }
}

void ViewTraces::onFixAspectRatio(bool fix)
{
    setTracesTips(aspectRatioAction, fix ? tr("Stretch Image") : tr("Keep Aspect Ratio"));
    aspectRatioAction->setIcon(QIcon(fix ? QStringLiteral(":/images/stretch1.png")
                                         : QStringLiteral(":/images/aspect2.png")));
    emit fixAspectRatio(fix);
}

void ViewTraces::onMousePosChanged(QPoint pos)
{
    mousePos = pos;
    processMouseTracking();
}

// Converts the last mouse pixel to plot coordinates; each label shows its value right-aligned in
// 12 characters with 6 decimals.
void ViewTraces::processMouseTracking()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    const double x = plot->xAxis->pixelToCoord(mousePos.x());
    const double y = plot->yAxis->pixelToCoord(mousePos.y());
    ui->labelMouseX->setText(QStringLiteral("X = %1 m").arg(x, 12, 'f', 6));
    ui->labelMouseY->setText(QStringLiteral("Y = %1 C").arg(y, 12, 'f', 6));
}

// Writes only the legend key.
void ViewTraces::saveSettings()
{
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(viewTracesLegendKey, ui->checkBoxLegend->isChecked());
    });
}

void ViewTraces::restoreSettings()
{
    const SettingsFile settings;
    ui->checkBoxLegend->setChecked(settings.value(viewTracesLegendKey, false).toBool());
}
