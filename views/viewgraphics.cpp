/*
 * Implements the saved-graph viewer widget. The constructor finds the host window, builds the four
 * actions and wires the form, then restores the legend and marks check boxes from a settings group
 * chosen by host kind. A file picked in the dialog is read by readGraphFile on a pool thread
 * through the reader watcher. onFileRead takes the result on the GUI thread, and takeContent
 * either replaces graphs or reports why the file was refused; showRecords then adds one curve and
 * one checked list row per record. The actions join the host's tool bar and menu on show and leave
 * them on hide, and export rebuilds the checked curves as text that is committed whole.
 */
#include "views/viewgraphics.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "views/graphic.h"
#include "views/graphicswindow.h"
#include "views/tracefiles.h"

#include "ui_viewgraphics.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QtConcurrent>

namespace {

// The one pattern both the open and save dialogs offer; onSaveData also appends the extension when
// a typed name lacks it.
const QString fileFilter = QStringLiteral("*.csv");

// Messages show paths with the platform's separators, e.g. "C:/data/a.csv" as "C:\data\a.csv" on
// Windows.
QString shownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

} // namespace

ViewGraphics::ViewGraphics(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui_ViewGraphics)
    , prompt(userPrompt)
{
    // The icons live in the library's resources.
    Q_INIT_RESOURCE(varnex);
    // Without a prompt from the caller the viewer owns a QtUserPrompt, and prompt points into
    // ownPrompt, which lives exactly as long as the viewer.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);
    // Order matters: export settings first, then the host, which chooses the settings group, then
    // the actions, which connectForm and onMouseToRectSelection use.
    readExportSettings();
    findHost();
    createActions();
    connectForm();
    // Run once while the select action is still unchecked, so the typed-range controls start
    // disabled and the plot starts in wheel mode.
    onMouseToRectSelection();
    // Copies the plot's own legend state; restoreSettings below may then override it from the
    // stored value.
    ui->checkBoxLegend->setChecked(ui->widgetPlot->legendVisible());
    // Starts with a fixed aspect ratio.
    actionAspect->trigger();
    // Must follow connectForm, so that the check boxes' signals already reach the plot when their
    // stored states are applied.
    restoreSettings();
}

// A page of the main window's tab widget is deleted, never closed: the
// check boxes are saved here as well. A read still running is left to finish
// on its pool thread: it shares nothing with the viewer, is bounded by the
// file size limit, and its result goes with the watcher.
ViewGraphics::~ViewGraphics()
{
    saveSettings();
    // Deletes only the Ui_ViewGraphics struct; the widgets it points at are children of this
    // widget and go with it.
    delete ui;
}

// A GraphicsWindow parent supplies its own bar and menu and the graphics-window settings group;
// any other placement searches for a main window.
void ViewGraphics::findHost()
{
    if (auto *window = qobject_cast<GraphicsWindow *>(parentWidget())) {
        hostToolBar = window->toolBar();
        hostMenu = window->submenuAction();
        host = GraphicsWindowHost;
        return;
    }
    // Set before the search, so a viewer that finds no main window still counts as main-window
    // hosted, with no bar or menu to fill.
    host = MainWindowHost;
    // The main window's tool bar and "Action" menu, by their object names:
    // the window the viewer is made in, else the first main window.
    QWidgetList candidates = QApplication::topLevelWidgets();
    // The parent's own top-level window is tried first, so with two main windows the viewer joins
    // the one that holds it.
    if (parentWidget())
        candidates.prepend(parentWidget()->window());
    for (QWidget *widget : qAsConst(candidates)) {
        // Matched by class name through the meta-object; the first match ends the search even when
        // one of the two children is not found in it.
        if (widget->inherits("MainWindow")) {
            hostToolBar = widget->findChild<QToolBar *>(QStringLiteral("mainToolBar"));
            hostMenu = widget->findChild<QMenu *>(QStringLiteral("menuAction"));
            return;
        }
    }
}

// The actions are children of the viewer, so they outlive their stay in a host's bar or menu and
// are deleted with the viewer.
void ViewGraphics::createActions()
{
    const auto tips = [](QAction *action, const QString &tip) {
        action->setToolTip(tip);
        action->setStatusTip(tip);
        action->setWhatsThis(tip);
    };
    actionClear
            = new QAction(QIcon(QStringLiteral(":/images/clear.png")), tr("Clear Spectrums"), this);
    tips(actionClear, tr("Clear Spectrums"));
    actionMaxScale
            = new QAction(QIcon(QStringLiteral(":/images/max2.png")), tr("Maximum Scale"), this);
    tips(actionMaxScale, tr("Reset scale to maximum"));
    actionSelectRect
            = new QAction(QIcon(QStringLiteral(":/images/select.png")), tr("Select Rect"), this);
    actionSelectRect->setCheckable(true);
    tips(actionSelectRect, tr("Scale using Select rect"));
    actionAspect
            = new QAction(QIcon(QStringLiteral(":/images/aspect2.png")), tr("Aspect Ratio"), this);
    actionAspect->setCheckable(true);
    tips(actionAspect, tr("Fix Aspect Ratio"));
    // One separator for the bar and one for the menu, each added and removed together with its own
    // list in refreshActions.
    toolBarSeparator = new QAction(this);
    toolBarSeparator->setSeparator(true);
    menuSeparator = new QAction(this);
    menuSeparator->setSeparator(true);
}

// The viewer's own signals are relayed to plot slots, so outside callers steer the plot only
// through the viewer.
void ViewGraphics::connectForm()
{
    Graphic *plot = ui->widgetPlot;
    connect(actionClear, &QAction::triggered, this, &ViewGraphics::clear);
    connect(actionMaxScale, &QAction::triggered, this, &ViewGraphics::resetScale);
    connect(actionSelectRect, &QAction::triggered, this, &ViewGraphics::onMouseToRectSelection);
    connect(actionAspect, &QAction::triggered, this, &ViewGraphics::onFixAspectRatio);
    connect(ui->toolButtonFile, &QToolButton::clicked, this, &ViewGraphics::onLoadData);
    connect(plot, &Graphic::xMinMaxChanged, this, &ViewGraphics::onXMinMaxChanged);
    connect(ui->pushButtonSelect, &QPushButton::clicked, this, &ViewGraphics::onSelectRect);
    connect(this, &ViewGraphics::selectRect, plot, &Graphic::scaleRect);
    connect(this, &ViewGraphics::resetScale, plot, &Graphic::resetScalling);
    connect(this, &ViewGraphics::setMouseToRectSelect, plot, &Graphic::setMouseToRectScale);
    connect(this, &ViewGraphics::redrawGraphs, plot, &Graphic::dataChanged);
    connect(ui->listWidget, &QListWidget::itemClicked, this, &ViewGraphics::onItemClicked);
    connect(plot, &Graphic::graphSelected, this, &ViewGraphics::graphSelected);
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &Graphic::setLegendVisible);
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &Graphic::dataChanged);
    connect(this, &ViewGraphics::fixAspectRatio, plot, &Graphic::setFixAspectRatio);
    connect(ui->checkBoxMarks, &QCheckBox::stateChanged, this, &ViewGraphics::onSetScatters);
    connect(this, &ViewGraphics::scattersChanged, plot, &Graphic::setGraphScatters);
    // Fires on the GUI thread when the pool read ends, and once more when onFileRead swaps in an
    // empty future.
    connect(&reader, &QFutureWatcher<GraphFileContent>::finished, this, &ViewGraphics::onFileRead);
}

// Keeps the two host kinds apart, e.g. "/graphwindow/checkbox_marks" versus
// "/view_graphics/checkbox_marks".
QString ViewGraphics::settingsGroup() const
{
    return host == GraphicsWindowHost ? QStringLiteral("/graphwindow/")
                                      : QStringLiteral("/view_graphics/");
}

// Reread before every export, so values given through setQuoted, setSaveTitle or setDelim last
// only until the next save.
void ViewGraphics::readExportSettings()
{
    const SettingsFile settings;
    quoted = settings.value(QStringLiteral("/auxiliary/graphics_csv_quoted"), false).toBool();
    saveTitle = settings.value(QStringLiteral("/auxiliary/graphics_csv_title"), true).toBool();
    delimiter = settings.csvDelimiter(QStringLiteral("/auxiliary/graphics_csv_delimiter"));
}

void ViewGraphics::restoreSettings()
{
    const SettingsFile settings;
    const QString group = settingsGroup();
    ui->checkBoxLegend->setChecked(settings.value(group + "checkbox_legend", false).toBool());
    ui->checkBoxMarks->setChecked(settings.value(group + "checkbox_marks", false).toBool());
    // Emitted explicitly: when the stored value equals the current state, setChecked changes
    // nothing and onSetScatters is never called.
    emit scattersChanged(ui->checkBoxMarks->isChecked());
}

// Writes through writeSettingsFile with a callback that touches only this host's two keys; the
// callback's bool argument is not used.
void ViewGraphics::saveSettings()
{
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        const QString group = settingsGroup();
        settings.setValue(group + "checkbox_legend", ui->checkBoxLegend->isChecked());
        settings.setValue(group + "checkbox_marks", ui->checkBoxMarks->isChecked());
    });
}

// Called with true on show and false on hide; the same four actions go to the menu and the bar,
// and each time their enabled state follows the viewer's.
void ViewGraphics::refreshActions(bool show)
{
    const QList<QAction *> actions = {actionClear, actionMaxScale, actionAspect, actionSelectRect};
    if (show) {
        if (hostMenu) {
            hostMenu->addAction(menuSeparator);
            hostMenu->addActions(actions);
        }
        // A graphics window's bar takes the separator and then the actions at its end.
        if (hostToolBar && host == GraphicsWindowHost) {
            hostToolBar->addAction(toolBarSeparator);
            hostToolBar->addActions(actions);
        } else if (hostToolBar) {
            // The main window's last action (Quit) stays last.
            QAction *last = hostToolBar->actions().value(hostToolBar->actions().size() - 1);
            // Both inserts go before the same last action, so the separator ends up between the
            // viewer's actions and Quit, e.g. [Open, Quit] becomes [Open, Clear, Max, Aspect,
            // Select, |, Quit].
            hostToolBar->insertActions(last, actions);
            hostToolBar->insertAction(last, toolBarSeparator);
        }
    } else {
        // Removal is the same for both host kinds; each pointer is checked because the host may
        // have none.
        for (QAction *action : actions) {
            if (hostToolBar)
                hostToolBar->removeAction(action);
            if (hostMenu)
                hostMenu->removeAction(action);
        }
        if (hostToolBar)
            hostToolBar->removeAction(toolBarSeparator);
        if (hostMenu)
            hostMenu->removeAction(menuSeparator);
    }
    // Runs on both show and hide, so a disabled viewer leaves its actions greyed in the host.
    for (QAction *action : actions)
        action->setEnabled(isEnabled());
}

void ViewGraphics::showEvent(QShowEvent *event)
{
    refreshActions(true);
    QWidget::showEvent(event);
}

void ViewGraphics::hideEvent(QHideEvent *event)
{
    refreshActions(false);
    QWidget::hideEvent(event);
}

void ViewGraphics::closeEvent(QCloseEvent *event)
{
    // Closing saves the check boxes; the destructor saves them again for pages that are deleted
    // without a close.
    saveSettings();
    QWidget::closeEvent(event);
}

// Empties only the records, the source of exports; the list rows and plot curves are left as they
// are.
void ViewGraphics::clear()
{
    graphs.clear();
}

void ViewGraphics::setQuoted(bool _quoted)
{
    quoted = _quoted;
}

void ViewGraphics::setSaveTitle(bool _save)
{
    saveTitle = _save;
}

void ViewGraphics::setDelim(QString _delim)
{
    delimiter = _delim;
}

void ViewGraphics::onLoadData()
{
    // One read at a time: a request arriving while the open button is disabled, for instance from
    // another signal, is dropped.
    if (loading)
        return;
    const QString fileName = prompt->getOpenFileName(this, tr("Open File"), userDefaultPath(),
                                                     tr("Data files (%1)").arg(fileFilter));
    if (fileName.isEmpty())
        return;
    // loading, readPath and the disabled button are set before the read starts, so onFileRead can
    // pair the result with its path.
    loading = true;
    readPath = fileName;
    ui->toolButtonFile->setEnabled(false);
    // The explicitly typed pointer fixes which readGraphFile run calls: the one taking only a
    // path.
    GraphFileContent (*read)(const QString &) = &readGraphFile;
    reader.setFuture(QtConcurrent::run(read, fileName));
}

void ViewGraphics::onFileRead()
{
    // Releasing the result below hands the watcher an empty future, which
    // reports itself finished as well.
    if (!loading)
        return;
    loading = false;
    // The result is copied out before the future is released; afterwards the watcher holds nothing
    // of the file.
    GraphFileContent content = reader.result();
    reader.setFuture(QFuture<GraphFileContent>()); // the records live on in the viewer only
    // Re-enabled even when the file is refused, so the operator can pick another.
    ui->toolButtonFile->setEnabled(true);
    // On refusal the list, plot and file name still show the previous records, which takeContent
    // left untouched.
    if (!takeContent(readPath, std::move(content)))
        return;
    // Cleared only after graphs has been replaced, so rows and curves are rebuilt from the new
    // records with matching indices.
    ui->listWidget->clear();
    ui->widgetPlot->clear();
    ui->lineEditFile->setText(readPath);
    showRecords();
}

// Replaces records, list and curves with data handed in by a caller, and labels the source as
// clipboard data.
void ViewGraphics::setData(QVector<GraphSensorData> data)
{
    graphs.clear();
    ui->listWidget->clear();
    ui->widgetPlot->clear();
    ui->lineEditFile->setText(tr("Clipboard Data"));
    graphs = std::move(data);
    showRecords();
}

// For each record in order, adds its curve, named after the record when the plot accepts it, and a
// checked list row, then redraws once rather than per curve.
void ViewGraphics::showRecords()
{
    for (const GraphSensorData &record : qAsConst(graphs)) {
        if (QCPGraph *graph = ui->widgetPlot->add(&record, false))
            graph->setName(record.name);
        auto *item = new QListWidgetItem(record.name, ui->listWidget);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    emit redrawGraphs();
}

// Reads on the calling thread, unlike onLoadData; only graphs changes here, the list and plot are
// not rebuilt.
bool ViewGraphics::readData(const QString &fileName)
{
    return takeContent(fileName, readGraphFile(fileName));
}

// Only Ok touches graphs; every other status leaves the records as they were and reports exactly
// once.
bool ViewGraphics::takeContent(const QString &fileName, GraphFileContent content)
{
    const QString shown = shownName(fileName);
    switch (content.status) {
    case GraphFileContent::Ok:
        graphs = std::move(content.records);
        return true;
    case GraphFileContent::CannotOpen:
        emit errorMessage(tr("Cannot read the file %1: %2").arg(shown, content.error));
        return false;
    case GraphFileContent::NotRegular:
        emit errorMessage(tr("%1 is not a regular file; only files are opened").arg(shown));
        return false;
    case GraphFileContent::TooLarge:
        // The limit is shown in whole megabytes, e.g. 52428800 bytes shows as 50.
        emit errorMessage(tr("The file %1 is larger than %2 MB, the most a graph file holds")
                                  .arg(shown)
                                  .arg(maxGraphFileBytes / (1024 * 1024)));
        return false;
    case GraphFileContent::TooManyValues:
        emit errorMessage(tr("The file %1 holds more than %2 values (rows times value columns), "
                             "the most the viewer holds")
                                  .arg(shown)
                                  .arg(maxGraphValues));
        return false;
    case GraphFileContent::Empty:
        emit errorMessage(tr("The file %1 is empty.").arg(shown));
        return false;
    case GraphFileContent::TooManyColumns:
        emit errorMessage(tr("The file %1 holds more than %2 value columns, the most the viewer "
                             "shows")
                                  .arg(shown)
                                  .arg(maxGraphColumns));
        return false;
    // A bad title row is reported through the prompt as a warning box instead of the error signal.
    case GraphFileContent::BadTitles:
        prompt->warning(this, tr("Error"), tr("File format is not valid."), QMessageBox::Ok);
        return false;
    case GraphFileContent::BadRow:
        emit errorMessage(tr("Invalid file"));
        return false;
    }
    // Reached only for a status value outside the cases above.
    return false;
}

void ViewGraphics::onSaveData()
{
    if (graphs.isEmpty()) {
        emit errorMessage(tr("Data was not found"));
        return;
    }
    QString fileName = prompt->getSaveFileName(this, tr("Save as File"), userDefaultPath(),
                                               tr("Data files (%1)").arg(fileFilter));
    if (fileName.isEmpty())
        return;
    // e.g. "run1" becomes "run1.csv"; only a lower-case ending counts as present.
    if (!fileName.endsWith(QLatin1String(".csv")))
        fileName += QLatin1String(".csv");
    // The name field shows the export only when it was written in full.
    if (writeExport(fileName))
        ui->lineEditFile->setText(fileName);
}

// The values of the checked curves, one line per point of the first record;
// a curve without a point at a line leaves its field empty. The export is
// built in memory and written whole: the old file stays as it was unless
// every byte reached the disk.
bool ViewGraphics::writeExport(const QString &fileName)
{
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file first; a failure to open it is reported before any text
    // is built.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        emit errorMessage(tr("File was not found."));
        return false;
    }
    readExportSettings();
    QVector<int> checked;
    // Bounded by both counts, so only records that have a list row can be exported.
    for (int i = 0; i < graphs.size() && i < ui->listWidget->count(); ++i) {
        if (ui->listWidget->item(i)->checkState() == Qt::Checked)
            checked.append(i);
    }
    QString text;
    if (saveTitle) {
        QStringList titles;
        for (int i : qAsConst(checked)) {
            const QString &name = graphs.at(i).name;
            // Quotes go around titles only, and only when the quoted setting is on.
            titles.append(quoted ? QLatin1Char('"') + name + QLatin1Char('"') : name);
        }
        text += titles.join(delimiter) + QLatin1Char('\n');
    }
    const int rows = graphs.first().graphData ? graphs.first().graphData->size() : 0;
    QStringList fields;
    for (int r = 0; r < rows; ++r) {
        fields.clear();
        for (int i : qAsConst(checked)) {
            const QSharedPointer<QCPGraphDataContainer> &data = graphs.at(i).graphData;
            // Six decimals, e.g. 21.5 becomes "21.500000"; the points' keys, the times, are not
            // written.
            fields.append(data && r < data->size() ? QString::number(data->at(r)->value, 'f', 6)
                                                   : QString());
        }
        text += fields.join(delimiter) + QLatin1Char('\n');
    }
    QString reason;
    // commitWhole receives the whole UTF-8 text at once and fills reason when it fails.
    if (!SpectrumFiles::commitWhole(file, text.toUtf8(), &reason)) {
        emit errorMessage(tr("Cannot write the file %1: %2").arg(shownName(fileName), reason));
        return false;
    }
    return true;
}

// x values are seconds since the epoch, rounded to whole seconds, e.g. 1.6 to 2; both date editors
// are bound to the data's span.
void ViewGraphics::onXMinMaxChanged(double _xmin, double _xmax)
{
    const QDateTime from = QDateTime::fromSecsSinceEpoch(qRound64(_xmin));
    const QDateTime to = QDateTime::fromSecsSinceEpoch(qRound64(_xmax));
    ui->dateTimeEditXMin->setDateTimeRange(from, to);
    ui->dateTimeEditXMax->setDateTimeRange(from, to);
}

void ViewGraphics::onSelectRect()
{
    // The date editors give x back in whole seconds, the spin boxes give y; the plot receives x1,
    // y1, x2, y2.
    emit selectRect(
            ui->dateTimeEditXMin->dateTime().toSecsSinceEpoch(), ui->doubleSpinBoxYMin->value(),
            ui->dateTimeEditXMax->dateTime().toSecsSinceEpoch(), ui->doubleSpinBoxYMax->value());
}

// Checked means rectangle mode: the typed-range controls are enabled and the plot scales by
// rectangle instead of the wheel.
void ViewGraphics::onMouseToRectSelection()
{
    const bool checked = actionSelectRect->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{
                 ui->dateTimeEditXMax, ui->dateTimeEditXMin, ui->doubleSpinBoxYMax,
                 ui->doubleSpinBoxYMin, ui->pushButtonSelect}) {
        control->setEnabled(checked);
    }
    emit setMouseToRectSelect(checked);
    // The action shows the mode a click switches to.
    const QString tip = checked ? tr("Scale using Mouse wheel") : tr("Scale using Select rect");
    actionSelectRect->setIcon(QIcon(checked ? QStringLiteral(":/images/wheel.png")
                                            : QStringLiteral(":/images/select.png")));
    actionSelectRect->setToolTip(tip);
    actionSelectRect->setWhatsThis(tip);
    actionSelectRect->setStatusTip(tip);
}

void ViewGraphics::onFixAspectRatio(bool _fix)
{
    const QString tip = _fix ? tr("Stretch Image") : tr("Keep Aspect Ratio");
    actionAspect->setToolTip(tip);
    actionAspect->setStatusTip(tip);
    actionAspect->setWhatsThis(tip);
    actionAspect->setIcon(QIcon(_fix ? QStringLiteral(":/images/stretch1.png")
                                     : QStringLiteral(":/images/aspect2.png")));
    emit fixAspectRatio(_fix);
}

// The int state is ignored; only a fully checked box turns the marks on.
void ViewGraphics::onSetScatters(int)
{
    emit scattersChanged(ui->checkBoxMarks->isChecked());
}

// List row r is curve r of the plot, as showRecords built them.
void ViewGraphics::onItemClicked(QListWidgetItem *_item)
{
    const int row = ui->listWidget->row(_item);
    QCustomPlot *plot = ui->widgetPlot->plot();
    QCPGraph *graph = plot->graph(row);
    if (!graph)
        return;
    ui->widgetPlot->deselectAll();
    // Selects every point of the clicked curve, so a click highlights it even when the check state
    // does not change.
    graph->setSelection(QCPDataSelection(QCPDataRange(0, graph->dataCount())));
    const bool checked = _item->checkState() == Qt::Checked;
    // The click has already toggled the row's check; the curve's visibility is brought into line
    // with it, and both paths redraw.
    if (checked && !graph->visible()) {
        ui->widgetPlot->setChecked(row, true);
        emit redrawGraphs();
        return;
    }
    if (!checked && graph->visible())
        ui->widgetPlot->setChecked(row, false);
    emit redrawGraphs();
}

void ViewGraphics::graphSelected(QCPGraph *_graph, bool, bool)
{
    ui->listWidget->setCurrentRow(ui->widgetPlot->indexOfGraph(_graph));
}
