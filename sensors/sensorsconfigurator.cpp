/*
 * Runs the page that edits the sensors of one configuration version. A SensorsColorTableModel
 * fills the table, and a QDataWidgetMapper mirrors the current row into a hidden form. A dock
 * beside it holds the formula editor with its coefficient and dependency panes, which follow the
 * current sensor through currentSensor. setOptionsVersion() picks the version: it selects the
 * model, the switch and interrogator-channel relations and the device, then enables the actions.
 * Batch insert, deletion and the resync after a formula edit each run in one transaction. The
 * page's actions join the host's menu and tool bar while it is shown and leave when it hides.
 */
#include "sensorsconfigurator.h"
#include "sensorsconfiguratortransfer.h"

#include "addsensorsdialog.h"
#include "app/userprompt.h"
#include "dependsensorswidget.h"
#include "finderalgiddelegate.h"
#include "formula/formulaeditwidget.h"
#include "formulacontroldelegate.h"
#include "formulcoefficientswidget.h"
#include "sensorformulasync.h"
#include "sensorscolortablemodel.h"
#include "spinboxdelegate.h"
#include "stringbooldelegate.h"
#include "ui_sensorsconfigurator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDataWidgetMapper>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalDelegate>
#include <QStackedWidget>
#include <QToolBar>

#include <functional>

namespace {

// Appended to every line that reportError() and newSensorRecord() log.
const QString configuratorSuffix = QStringLiteral(" [Sensors Configurator].");

// setAllEnabled() applies these triggers when editing is allowed and NoEditTriggers otherwise.
constexpr QAbstractItemView::EditTriggers sensorEditTriggers = QAbstractItemView::DoubleClicked
        | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed;

// The column the table is sorted by at construction.
constexpr int initialSortColumn = 5;

// Runs `work` in one transaction of `db`: commits what it did when it
// succeeds, rolls all of it back when it or the commit fails. False then,
// with the failure's text in `error`.
bool inTransaction(QSqlDatabase &db, const std::function<bool(QString *error)> &work,
                   QString *error)
{
    // If no transaction can begin, `work` never runs.
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // `work` fills `error` itself when it fails; a failed commit then writes the database's text
    // over it.
    bool ok = work(error);
    if (ok && !db.commit()) {
        *error = db.lastError().text();
        ok = false;
    }
    // The rollback runs after a failed `work` and also after a failed commit, so nothing `work`
    // wrote stays either way.
    if (!ok)
        db.rollback();
    return ok;
}

} // namespace

// What the batch dialog chose for every sensor of a batch.
struct SensorsConfigurator::BatchValues
{
    // A count below 1 makes insertBatch() return success without writing.
    int count = 0;
    // Each id is bound as it stands, so an invalid QVariant stores SQL NULL.
    QVariant intChannelId;
    QVariant formulaId;
    QVariant finderAlgId;
    QVariant wlWindow; // nm
    QVariant errorValue;
    // Decides which ids insertBatch() stores: the switch and its channel, or the interrogator
    // channel. The other pair is stored as NULL.
    bool useSwitch = false;
    QVariant switchChannelId;
    QVariant switchId;
};

SensorsConfigurator::SensorsConfigurator(QMainWindow *hostWindow, QToolBar *toolBar, QMenu *menu,
                                         UserPrompt *userPrompt, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::SensorsConfigurator>())
    , db(QSqlDatabase::database())
    , prompt(userPrompt)
    , host(hostWindow)
    , mainToolBar(toolBar)
    , mainMenu(menu)
{
    // Without a prompt from the caller, the page owns a QtUserPrompt. The formula editor and the
    // mapper's delegate use the same prompt.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    if (db.isOpen()) {
        QSqlQuery busy(db);
        if (!busy.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs)))
            reportError(busy.lastError().text());
    }
    // The models exist before setupUi(). noRelation is the model that relation() returns for a
    // column without a relation, so callers never get null.
    model = new SensorsColorTableModel(this, db);
    noRelation = new QSqlTableModel(this, db);
    mapper = new QDataWidgetMapper(this);
    ui->setupUi(this);

    // The order matters. setUpDock() creates formulaCombo before setUpMapper() hands it to the
    // delegate. createActions() connects to formulaEditor. connectParts() needs mapperDelegate and
    // both panes.
    setUpModel();
    setUpTable();
    setUpDock();
    setUpMapper();
    createActions();
    connectParts();
    setUpTransfer();
    connectJsonActions();

    // No version yet: nothing to edit.
    clearForm();
    // Until setOptionsVersion() runs, the version actions follow editable and currentVersion as
    // they stand.
    enableVersionActions();
    deleteAction->setEnabled(false);
    deviceExportAction->setEnabled(false);

    ui->tableViewSensors->resizeColumnsToContents();
    // idColumn was set to 0 by setUpModel().
    ui->tableViewSensors->setColumnHidden(idColumn, true);
    ui->tableViewSensors->setColumnHidden(model->fieldIndex(QStringLiteral("fk_version")), true);
    // A bare key into a table of units that the program never reads, and
    // nobody edits it here; `units` holds the text the operator sees.
    ui->tableViewSensors->setColumnHidden(model->fieldIndex(QStringLiteral("fk_unit")), true);
    // The operator edits in the table; the form only carries the mapper.
    ui->widget->hide();
}

SensorsConfigurator::~SensorsConfigurator()
{
    // The mapper's delegate filters the events of the mapped widgets, the
    // formula combo among them: it must not see them go.
    mapper->clearMapping();
    // The dock holds the formula editor and both panes, whose models keep
    // queries on the connection.
    delete dock.data();
}

void SensorsConfigurator::setUpModel()
{
    // This is the error of the constructor's select with version -1.
    if (model->lastError().isValid())
        reportError(model->lastError().text());
    // Positions in the table: the join renames the relation columns.
    const QSqlRecord table = db.record(QStringLiteral("sensors"));
    // Positions come from the table's own record, read before any join renames the relation
    // columns.
    idColumn = 0;
    nameColumn = table.indexOf(QStringLiteral("name"));
    switchColumn = table.indexOf(QStringLiteral("fk_switch"));
    channelColumn = table.indexOf(QStringLiteral("fk_channel"));
    formulaColumn = table.indexOf(QStringLiteral("fk_formula"));
    intChannelColumn = table.indexOf(QStringLiteral("fk_intchannel"));

    // Without a configuration database (or its sensors table) there are no
    // relations to pick from: the combo boxes stay empty.
    const auto pick = [this](QComboBox *box, int column, const char *field) {
        // A column without a relation leaves its combo box without a model.
        QSqlTableModel *related = relation(column);
        if (related == noRelation)
            return;
        box->setModel(related);
        box->setModelColumn(related->fieldIndex(QLatin1String(field)));
    };
    pick(ui->comboBoxSensorSwitch, switchColumn, "name");
    pick(ui->comboBoxSensorChannel, channelColumn, "number");
    pick(ui->comboBoxInterro, intChannelColumn, "number");
    setChannelFilter(-1);
}

void SensorsConfigurator::setUpTable()
{
    QTableView *view = ui->tableViewSensors;
    view->setModel(model);
    // QSqlRelationalDelegate gives the relation columns combo box editors on their related tables.
    view->setItemDelegate(new QSqlRelationalDelegate(this));
    for (const char *column : {"bottom", "top"})
        view->setItemDelegateForColumn(model->fieldIndex(QLatin1String(column)),
                                       new SpinBoxDelegate(8, this));
    for (const char *column : {"use_switch", "preciseaverage", "adjustableBounds", "active"})
        view->setItemDelegateForColumn(model->fieldIndex(QLatin1String(column)),
                                       new StringBoolDelegate(this));
    view->setItemDelegateForColumn(model->fieldIndex(QStringLiteral("finderAlgId")),
                                   new FinderAlgIdDelegate(this));

    QHeaderView *header = view->horizontalHeader();
    // Sections keep the width of their contents and the table scrolls
    // sideways when they do not fit: stretched sections are squeezed to the
    // view's width, which cuts their headers off. The last section takes
    // the width left over.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Sorted by column 5 at the start.
    view->sortByColumn(initialSortColumn, Qt::AscendingOrder);
    // A double click sorts by the column in the indicator's current order, while a single click
    // (below) only selects the column.
    connect(header, &QHeaderView::sectionDoubleClicked, view, [view, header](int column) {
        view->sortByColumn(column, header->sortIndicatorOrder());
    });
    connect(header, &QHeaderView::sectionClicked, view, &QTableView::selectColumn);
}

void SensorsConfigurator::setUpDock()
{
    // The dock is the host's child; the destructor deletes it with what it holds.
    dock = new QDockWidget(tr("Formuls"), host);
    // QMainWindow's saved state finds a dock by its object name, so restoreDockWidget() depends on
    // it.
    dock->setObjectName(QStringLiteral("FormulDockWidget"));
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable
                      | QDockWidget::DockWidgetVerticalTitleBar);
    splitter = new QSplitter(Qt::Vertical, dock);
    dock->setWidget(splitter);
    if (host) {
        host->addDockWidget(Qt::RightDockWidgetArea, dock);
        // Back where the operator left it, when the host's state knows it.
        host->restoreDockWidget(dock);
    }

    // The editor gets the table's formula relation model, so it lists the same formulas as the
    // table's combo boxes.
    formulaEditor = new FormulaEditWidget(relation(formulaColumn), nullptr, prompt);
    coefficientPane = new FormulCoefficientsWidget();
    dependencyPane = new DependSensorsWidget();
    connect(formulaEditor, &FormulaEditWidget::logMessage, this, &SensorsConfigurator::logMessage);
    connect(formulaEditor, &FormulaEditWidget::errorMessage, this,
            &SensorsConfigurator::errorMessage);
    connect(coefficientPane, &SensorDockWidget::logMessage, this, &SensorsConfigurator::logMessage);
    connect(coefficientPane, &SensorDockWidget::errorMessage, this,
            &SensorsConfigurator::errorMessage);
    connect(dependencyPane, &SensorDockWidget::logMessage, this, &SensorsConfigurator::logMessage);
    connect(dependencyPane, &SensorDockWidget::errorMessage, this,
            &SensorsConfigurator::errorMessage);
    splitter->addWidget(formulaEditor);
    splitter->addWidget(coefficientPane);
    splitter->addWidget(dependencyPane);
    // This is null when the editor's box is not a QComboBox. setUpMapper() and clearForm() check
    // for that.
    formulaCombo = qobject_cast<QComboBox *>(formulaEditor->formulComboBox());
}

void SensorsConfigurator::setUpMapper()
{
    // The delegate watches the formula combo box and emits formulChanged and leftFormula, which
    // connectParts() routes to the panes and the editor.
    mapperDelegate = new FormulaControlDelegate(formulaCombo, prompt, this);
    mapper->setModel(model);
    mapper->setItemDelegate(mapperDelegate);
    // AutoSubmit writes a widget's value into the model when the widget loses focus. With the
    // model on manual submit, the value waits in its cache until the model submits.
    mapper->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    // Horizontal: each widget maps a column, and the mapper's index is a row.
    mapper->setOrientation(Qt::Horizontal);
    const auto column = [this](const char *name) { return model->fieldIndex(QLatin1String(name)); };
    mapper->addMapping(ui->lineEditSensorName, nameColumn);
    mapper->addMapping(ui->bottomDoubleSpinBox, column("bottom"));
    mapper->addMapping(ui->topDoubleSpinBox, column("top"));
    mapper->addMapping(ui->windowSpinBox, column("wl_window"));
    mapper->addMapping(ui->alertDoubleSpinBox, column("alertthreshold"));
    mapper->addMapping(ui->spinBoxAveragePeriod, column("avarageperiod"));
    mapper->addMapping(ui->checkBoxPreciseAverage, column("preciseaverage"), "checked");
    mapper->addMapping(ui->comboBoxSensorSwitch, switchColumn);
    mapper->addMapping(ui->comboBoxSensorChannel, channelColumn);
    if (formulaCombo)
        mapper->addMapping(formulaCombo, formulaColumn);
    mapper->addMapping(ui->comboBoxInterro, intChannelColumn);
    mapper->addMapping(ui->checkBoxUseSwitch, column("use_switch"), "checked");
}

void SensorsConfigurator::createActions()
{
    // Each action shows its tip as tool tip, status tip and what's-this.
    const auto make = [this](const char *icon, const QString &text, const QString &tip) {
        auto *action = new QAction(QIcon(QLatin1String(icon)), text, this);
        action->setToolTip(tip);
        action->setStatusTip(tip);
        action->setWhatsThis(tip);
        return action;
    };
    addAction = make(":images/add_sensor.png", tr("Add Sensor"),
                     tr("Add Sensor to Current Configuration"));
    deleteAction = make(":images/del_sensor.png", tr("Del Sensor"),
                        tr("Remove Current Sensor from Current Configuration"));
    scanAction = make(":images/scan_sensors2.png", tr("Scan Sensors"), tr("Scan of Sensors"));
    formulaAction = make(":images/coeff_table.png", tr("Formuls"),
                         tr("Show/Hide Formula of Current Sensor"));
    exportAction = make(":images/export.png", tr("Export to JSON"), tr("Export Sensors to JSON"));
    importAction
            = make(":images/import.png", tr("Import from JSON"), tr("Import Sensors from JSON"));
    catalogueAction = make(":images/restore3.png", tr("Загрузить параметры"),
                           tr("Загрузить данные датчиков из БД."));
    deviceImportAction = make(":images/backup2.png", tr("Загрузить датчики с ОРНИК"),
                              tr("Загрузить датчики с ОРНИК."));
    deviceExportAction = make(":images/restore2.png", tr("Записать датчики в ОРНИК"),
                              tr("Записать датчики в ОРНИК."));
    // The JSON exchange, the catalogue look-up and the device transfer
    // connect their own handlers; the main window links the scan to the
    // autoscan.
    connect(addAction, &QAction::triggered, this, &SensorsConfigurator::addSensors);
    connect(deleteAction, &QAction::triggered, this, &SensorsConfigurator::onDeleteSensor);
    connect(scanAction, &QAction::triggered, this, &SensorsConfigurator::onUpdateSensors);

    // Owned by the page; refreshActions() adds these separators to the host and takes them out
    // again.
    toolBarSeparator = new QAction(this);
    toolBarSeparator->setSeparator(true);
    menuSeparator = new QAction(this);
    menuSeparator->setSeparator(true);

    formulaAction->setCheckable(true);
    connect(formulaAction, &QAction::triggered, formulaEditor, &FormulaEditWidget::setVisibleDock);
    // Starts checked with the dock hidden: the first showing opens it.
    formulaAction->trigger();
    formulaEditor->hide();
    formulaEditor->setVisibleDock(false);
    coefficientPane->hide();
    dependencyPane->hide();
}

void SensorsConfigurator::connectParts()
{
    connect(ui->checkBoxUseSwitch, &QCheckBox::stateChanged, this,
            &SensorsConfigurator::onUseSwitchChanged);
    // The table's current row drives the mapper, and the mapper's index change updates the mapped
    // widgets and the switch state.
    connect(ui->tableViewSensors->selectionModel(), &QItemSelectionModel::currentRowChanged, mapper,
            &QDataWidgetMapper::setCurrentModelIndex);
    connect(ui->comboBoxSensorSwitch->view()->selectionModel(),
            &QItemSelectionModel::currentRowChanged, this, &SensorsConfigurator::onSwitchChanged);
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this,
            &SensorsConfigurator::onUpdateMappedWidgets);
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this,
            &SensorsConfigurator::onUseSwitchChanged);
    connect(model, &QSqlTableModel::beforeUpdate, this, &SensorsConfigurator::onUpdateUseSwitch);
    // Goes through attachEditCells(), whose flag keeps this connection from being made twice.
    attachEditCells(true);
    // currentSensor also reaches the panes with -1 from clearForm(), which leaves them without a
    // sensor.
    connect(this, &SensorsConfigurator::currentSensor, coefficientPane,
            &FormulCoefficientsWidget::setSensorId);
    connect(this, &SensorsConfigurator::currentSensor, dependencyPane,
            &DependSensorsWidget::setSensorId);
    connect(this, &SensorsConfigurator::currentSensor, formulaEditor,
            &FormulaEditWidget::setSensorId);
    connect(formulaEditor, &FormulaEditWidget::reselect, this, &SensorsConfigurator::reselect);
    connect(formulaEditor, &FormulaEditWidget::formulChanged, coefficientPane,
            &FormulCoefficientsWidget::changeFormula);
    connect(formulaEditor, &FormulaEditWidget::formulChanged, dependencyPane,
            &DependSensorsWidget::changeFormula);
    connect(mapperDelegate, &FormulaControlDelegate::formulChanged, coefficientPane,
            &FormulCoefficientsWidget::changeFormula);
    connect(mapperDelegate, &FormulaControlDelegate::formulChanged, dependencyPane,
            &DependSensorsWidget::changeFormula);
    connect(mapperDelegate, &FormulaControlDelegate::leftFormula, formulaEditor,
            qOverload<const QString &>(&FormulaEditWidget::changeFormula));
    connect(formulaEditor, &FormulaEditWidget::formulEdited, this,
            &SensorsConfigurator::onFormulaOfSensors);
}

void SensorsConfigurator::attachEditCells(bool attach)
{
    // Repeated calls with the same value do nothing, so the model's dataChanged never reaches
    // editCells() twice.
    if (attach == editCellsAttached)
        return;
    if (attach)
        connect(model, &QAbstractItemModel::dataChanged, this, &SensorsConfigurator::editCells);
    else
        disconnect(model, &QAbstractItemModel::dataChanged, this, &SensorsConfigurator::editCells);
    editCellsAttached = attach;
}

bool SensorsConfigurator::AllowAcqusition() const
{
    return model->allowsAcquisition();
}

void SensorsConfigurator::setOptionsVersion(int _version)
{
    currentVersion = _version;
    // The model is selected first; if it fails, nothing below runs and the form is cleared.
    model->setVersion(_version);
    if (model->lastError().isValid()) {
        // The statements below would fail alike (a locked file), each
        // after its own wait.
        reportError(model->lastError().text());
        clearForm();
        deleteAction->setEnabled(false);
        enableVersionActions();
        return;
    }
    QSqlTableModel *switches = relation(switchColumn);
    // Switches are limited to this version; the switch channels are selected unfiltered.
    switches->setFilter(QStringLiteral("switches.fk_version = %1").arg(_version));
    if (!switches->select())
        reportError(switches->lastError().text());
    relation(channelColumn)->select();
    // Must run before the interrogator channels are filtered, because it sets deviceId. A version
    // without a device leaves deviceId as it was.
    setInterrogator();
    QSqlTableModel *intChannels = relation(intChannelColumn);
    intChannels->setFilter(QStringLiteral("fk_device = %1").arg(deviceId));
    if (!intChannels->select())
        reportError(intChannels->lastError().text());

    if (model->rowCount() > 0) {
        mapper->toFirst();
        // Deletion also needs editing allowed and a positive version id.
        deleteAction->setEnabled(editable && currentVersion > 0);
    } else {
        clearForm();
        deleteAction->setEnabled(false);
    }
    enableVersionActions();
}

QSqlTableModel *SensorsConfigurator::relation(int column) const
{
    // A negative column (a name missing from the table) or a column without a relation both give
    // noRelation.
    if (QSqlTableModel *related = column >= 0 ? model->relationModel(column) : nullptr)
        return related;
    return noRelation;
}

void SensorsConfigurator::enableVersionActions()
{
    // Only positive version ids count as a chosen version.
    const bool version = editable && currentVersion > 0;
    addAction->setEnabled(version);
    scanAction->setEnabled(version);
    exportAction->setEnabled(version);
    importAction->setEnabled(version);
    // Loading parameters needs at least one sensor in the version.
    catalogueAction->setEnabled(version && model->rowCount() > 0);
    // Device import needs a WebSocket device and no transfer already running.
    deviceImportAction->setEnabled(version && webSocketDevice && !transferRunning());
}

void SensorsConfigurator::reload()
{
    setOptionsVersion(currentVersion);
}

void SensorsConfigurator::reloadFormuls()
{
    relation(formulaColumn)->select();
}

void SensorsConfigurator::onUpdateSensors()
{
    // Selects again and goes back to the first row, unlike reselect(), which keeps the current
    // row.
    model->select();
    mapper->toFirst();
}

void SensorsConfigurator::reselect()
{
    // Keeps the row number, not the sensor: if the select moves rows, another sensor becomes
    // current.
    const int row = mapper->currentIndex();
    model->select();
    mapper->setCurrentIndex(row);
}

void SensorsConfigurator::setInterrogator()
{
    if (currentVersion < 0)
        return;
    QSqlQuery query(db);
    const bool prepared
            = query.prepare(QStringLiteral("SELECT iddevice FROM devices WHERE fk_version = ?"));
    query.addBindValue(currentVersion);
    if (!prepared || !query.exec()) {
        reportError(query.lastError().text());
        return;
    }
    if (!query.next())
        return;
    deviceId = query.value(0).toInt();

    QSqlQuery type(db);
    const bool typePrepared = type.prepare(
            QStringLiteral("SELECT typename FROM devicetypes WHERE iddevicetypes = "
                           "(SELECT fk_devicetypes FROM devices WHERE iddevice = ?)"));
    type.addBindValue(deviceId);
    // A failed type look-up is reported, and webSocketDevice keeps its earlier value.
    if (!typePrepared || !type.exec())
        reportError(type.lastError().text());
    if (type.next())
        webSocketDevice = type.value(0).toString() == QLatin1String("WebSocket");
}

void SensorsConfigurator::setAllEnabled(bool _enabled)
{
    // editable also gates enableVersionActions() and refreshActions(), which add the version check
    // on top.
    editable = _enabled;
    formulaEditor->setEnabled(_enabled);
    coefficientPane->enableEdit(_enabled);
    dependencyPane->setEnabled(_enabled);
    // These take `_enabled` without the version check; the next refreshActions() or
    // enableVersionActions() narrows them to a chosen version.
    for (QAction *action : {addAction, deleteAction, scanAction, formulaAction, exportAction,
                            importAction, catalogueAction})
        action->setEnabled(_enabled);
    deviceImportAction->setEnabled(_enabled && webSocketDevice && !transferRunning());
    deviceExportAction->setEnabled(_enabled && webSocketDevice && !transferRunning());
    ui->tableViewSensors->setEditTriggers(_enabled ? sensorEditTriggers
                                                   : QAbstractItemView::NoEditTriggers);
}

QList<QAction *> SensorsConfigurator::ownActions() const
{
    // The menu and the tool bar list the actions in this order.
    return {addAction,    deleteAction,    scanAction,         formulaAction,     exportAction,
            importAction, catalogueAction, deviceImportAction, deviceExportAction};
}

void SensorsConfigurator::refreshActions(bool shown)
{
    const QList<QAction *> actions = ownActions();
    // actionsShown makes insertion and removal happen once each, whatever the number of show and
    // hide events.
    if (shown && !actionsShown) {
        actionsShown = true;
        if (mainMenu) {
            mainMenu->addAction(menuSeparator);
            mainMenu->addActions(actions);
        }
        // The actions and then the separator go before the tool bar's last action. A tool bar with
        // no actions gets none of them.
        if (mainToolBar && !mainToolBar->actions().isEmpty()) {
            QAction *anchor = mainToolBar->actions().constLast();
            mainToolBar->insertActions(anchor, actions);
            mainToolBar->insertAction(anchor, toolBarSeparator);
        }
    } else if (!shown && actionsShown) {
        actionsShown = false;
        const auto takeOut = [&actions](QWidget *from, QAction *separator) {
            if (!from)
                return;
            for (auto it = actions.crbegin(); it != actions.crend(); ++it)
                from->removeAction(*it);
            from->removeAction(separator);
        };
        takeOut(mainToolBar, toolBarSeparator);
        takeOut(mainMenu, menuSeparator);
    }

    // A disabled page disables every action, whatever editable and the version say.
    if (!isEnabled()) {
        for (QAction *action : actions)
            action->setEnabled(false);
        return;
    }
    const bool version = editable && currentVersion > 0;
    for (QAction *action :
         {addAction, deleteAction, scanAction, exportAction, importAction, catalogueAction})
        action->setEnabled(version);
    // The formula dock's action needs only editing allowed, not a version.
    formulaAction->setEnabled(editable);
    deviceImportAction->setEnabled(version && webSocketDevice && !transferRunning());
    deviceExportAction->setEnabled(version && webSocketDevice && !transferRunning());
}

void SensorsConfigurator::showEvent(QShowEvent *event)
{
    // Before the dock shows: showing it lays the main window out at once.
    setOtherPagesIgnored(true);
    // The panes are shown only while the dock is docked; a floating dock or splitter keeps its own
    // state.
    if (dock && formulaAction->isChecked() && !splitter->isWindow() && !dock->isFloating()) {
        formulaEditor->show();
        formulaEditor->setVisibleDock(true);
        coefficientPane->show();
        dependencyPane->show();
    }
    refreshActions(true);
    QWidget::showEvent(event);
}

void SensorsConfigurator::hideEvent(QHideEvent *event)
{
    // A floating dock stays as the operator left it.
    if (dock && formulaAction->isChecked() && !splitter->isWindow() && !dock->isFloating())
        formulaEditor->setVisibleDock(false);
    refreshActions(false);
    setOtherPagesIgnored(false);
    QWidget::hideEvent(event);
}

void SensorsConfigurator::setOtherPagesIgnored(bool ignored)
{
    QWidget *ownPage = this;
    QStackedWidget *stack = nullptr;
    // Walks up to the nearest QStackedWidget; ownPage ends as the ancestor that is the stack's
    // direct page.
    for (QWidget *above = parentWidget(); above && !stack; above = above->parentWidget()) {
        stack = qobject_cast<QStackedWidget *>(above);
        if (!stack)
            ownPage = above;
    }
    // A non-empty otherPages means the pages are already ignored. For example, a second showEvent
    // returns here instead of saving Ignored as the pages' own policy.
    if (!stack || ignored != otherPages.isEmpty())
        return;
    if (ignored) {
        for (int i = 0; i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            if (page == ownPage)
                continue;
            // The page's policy is saved before it is changed, so the restore brings back the
            // original.
            otherPages.append({page, page->sizePolicy()});
            QSizePolicy policy = page->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
            page->setSizePolicy(policy);
        }
    } else {
        for (const auto &page : qAsConst(otherPages)) {
            if (page.first)
                page.first->setSizePolicy(page.second);
        }
        otherPages.clear();
    }
    // Hidden pages tell nobody: the layouts above keep their cached minimum
    // sizes until told, and the dock's showing lays the window out at once.
    for (QWidget *above = stack; above && !above->isWindow(); above = above->parentWidget())
        above->updateGeometry();
}

int SensorsConfigurator::newSensorRecord()
{
    QSqlQuery query(db);
    // A new sensor starts as 'Unknown' with bottom 1500 and top 1600, in the current version.
    query.prepare(QStringLiteral("INSERT INTO sensors (name, bottom, top, fk_version) "
                                 "VALUES ('Unknown', 1500.0, 1600.0, ?)"));
    query.addBindValue(currentVersion);
    if (!query.exec()) {
        reportError(query.lastError().text());
        // 0 tells onAddSensor() that no row was inserted.
        return 0;
    }
    const QVariant id = query.lastInsertId();
    if (!id.isValid()) {
        emit logMessage(QStringLiteral("Cannot insert record to Database") + configuratorSuffix);
        return 0;
    }
    return id.toInt();
}

void SensorsConfigurator::onAddSensor()
{
    const int id = newSensorRecord();
    if (id == 0) {
        emit errorMessage(tr("Cannot append a new record"));
        return;
    }
    // Selects again so the new row is in the model; rowOfSensor() then fetches every row to find
    // it.
    if (!model->select())
        reportError(model->lastError().text());
    const int row = rowOfSensor(id);
    if (row < 0) {
        mapper->toFirst();
        return;
    }
    // The operator names the new sensor first.
    makeCurrent(row, nameColumn);
    ui->tableViewSensors->setFocus();
}

void SensorsConfigurator::addSensors()
{
    // The dialog's outputs are read, then it is destroyed (below) before any write.
    auto dialog = std::make_unique<addSensorsDialog>(db, this, currentVersion);
    if (prompt->exec(dialog.get()) != QDialog::Accepted)
        return;
    dialog->updateOutput();
    BatchValues values;
    // A count that is not a number reads as 0. insertBatch() then writes nothing, lastId stays 0
    // and no row becomes current.
    values.count = dialog->outCount.toInt();
    values.intChannelId = dialog->outIntChannelId;
    values.formulaId = dialog->outFormulaId;
    values.finderAlgId = dialog->outFinderAlgId;
    values.wlWindow = dialog->outWlWindow;
    values.errorValue = dialog->outErrorValue;
    values.useSwitch = dialog->outUseSwitch.toBool();
    values.switchChannelId = dialog->outSwitchChannelId;
    values.switchId = dialog->outSwitchId;
    dialog.reset();

    int lastId = 0;
    QString errorText;
    if (!insertBatch(values, &lastId, &errorText)) {
        reportError(errorText);
        emit errorMessage(tr("Cannot append a new record"));
        return;
    }
    // The view keeps its sort: the model reads the version again in it.
    if (!model->select())
        reportError(model->lastError().text());
    const int row = rowOfSensor(lastId);
    if (row >= 0)
        makeCurrent(row, nameColumn);
}

bool SensorsConfigurator::insertBatch(const BatchValues &values, int *lastId, QString *errorText)
{
    // Nothing to insert counts as success and leaves lastId unchanged.
    if (values.count < 1)
        return true;
    if (!db.transaction()) {
        *errorText = db.lastError().text();
        return false;
    }
    QSqlQuery insert(db);
    // One statement is prepared and run once per sensor with fresh bindings.
    bool ok = insert.prepare(QStringLiteral(
            "INSERT INTO sensors (name, bottom, top, fk_version, fk_intchannel, fk_switch, "
            "fk_channel, use_switch, finderAlgId, error_value, fk_formula, wl_window) "
            "VALUES ('Unknown', 1500.0, 1600.0, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariant none;
    int firstId = 0;
    for (int i = 0; ok && i < values.count; ++i) {
        insert.addBindValue(currentVersion);
        // With a switch, the interrogator channel is NULL and the switch, its channel and
        // use_switch 1 are stored; without one, the reverse with use_switch 0.
        insert.addBindValue(values.useSwitch ? none : values.intChannelId);
        insert.addBindValue(values.useSwitch ? values.switchId : none);
        insert.addBindValue(values.useSwitch ? values.switchChannelId : none);
        insert.addBindValue(values.useSwitch ? 1 : 0);
        insert.addBindValue(values.finderAlgId);
        insert.addBindValue(values.errorValue);
        insert.addBindValue(values.formulaId);
        insert.addBindValue(values.wlWindow);
        ok = insert.exec();
        if (ok) {
            *lastId = insert.lastInsertId().toInt();
            if (i == 0)
                firstId = *lastId;
        }
    }
    // Takes the text of the failed prepare or exec; the loop has stopped at it.
    if (!ok)
        *errorText = insert.lastError().text();

    // New rows take ids above every existing one, so the batch is the
    // range from the first to the last. Coefficients start NULL, "offset"
    // at 0; dependencies without supplier or type.
    const char *const rowsSql[] = {
            "INSERT INTO coeffvalues (fk_coeffname, fk_sensor, value) "
            "SELECT c.idcoeffname, s.idsensor, CASE WHEN c.name = 'offset' THEN 0 END "
            "FROM sensors s JOIN coeffnames c ON c.fk_formula = s.fk_formula "
            "WHERE s.idsensor BETWEEN ? AND ? ORDER BY s.idsensor, c.idcoeffname",
            "INSERT INTO sensordepends (fk_varname, fk_owner) "
            "SELECT v.idvarname, s.idsensor FROM sensors s JOIN varnames v "
            "ON v.fk_formula = s.fk_formula WHERE s.idsensor BETWEEN ? AND ? "
            "ORDER BY s.idsensor, v.idvarname",
    };
    // For example, three sensors inserted as 41, 42 and 43 give BETWEEN 41 AND 43, so each gets
    // one coefficient row per coefficient of its formula and one dependency row per variable. Both
    // statements are skipped after an earlier failure.
    for (const char *sql : rowsSql) {
        if (!ok)
            break;
        QSqlQuery rows(db);
        ok = rows.prepare(QLatin1String(sql));
        rows.addBindValue(firstId);
        rows.addBindValue(*lastId);
        ok = ok && rows.exec();
        if (!ok)
            *errorText = rows.lastError().text();
    }
    // On a failed commit the text comes from the connection.
    if (ok && db.commit())
        return true;
    if (ok)
        *errorText = db.lastError().text();
    // Any failure rolls back the whole batch, sensors included, so none of it stays.
    db.rollback();
    return false;
}

void SensorsConfigurator::onDeleteSensor()
{
    // selectedIndexes() gives one index per selected cell, so ids are collected once each. For
    // example, 2 rows of 5 selected cells give 10 indexes and 2 ids.
    const QModelIndexList cells = ui->tableViewSensors->selectionModel()->selectedIndexes();
    QVector<int> ids;
    for (const QModelIndex &cell : cells) {
        const int id = model->index(cell.row(), idColumn).data().toInt();
        if (!ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        return;
    if (prompt->question(nullptr, tr("Требуется подтверждение"),
                         tr("Вы действительно хотите удалить %1 датчика(ов)?").arg(ids.size()),
                         QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No)
        return;

    // All or none: a crash or a refused row never leaves part of the
    // selection deleted.
    QString errorText;
    const bool deleted = inTransaction(
            db,
            [this, &ids](QString *error) {
                QSqlQuery query(db);
                // One prepared statement runs per id and stops at the first failure, which
                // inTransaction() then rolls back.
                bool ok = query.prepare(QStringLiteral("DELETE FROM sensors WHERE idsensor = :id"));
                for (int i = 0; ok && i < ids.size(); ++i) {
                    query.bindValue(QStringLiteral(":id"), ids.at(i));
                    ok = query.exec();
                }
                if (!ok)
                    *error = query.lastError().text();
                return ok;
            },
            &errorText);
    if (!deleted) {
        reportError(errorText);
        emit errorMessage(tr("Cannot delete the sensors: none of them was deleted"));
        return;
    }
    // The old row is clamped to the new range. For example, deleting the last of 5 rows with row 4
    // current leaves 4 rows and makes row 3 current.
    const int previous = mapper->currentIndex();
    model->select();
    if (model->rowCount() > 0)
        makeCurrent(qBound(0, previous, model->rowCount() - 1), nameColumn);
    else
        clearForm();
    emit dataUpdated();
}

void SensorsConfigurator::onFormulaOfSensors(int _id_formula)
{
    QSqlQuery query(db);
    // Takes every sensor using the formula, in any version, since there is no version filter.
    query.prepare(QStringLiteral("SELECT idsensor FROM sensors WHERE fk_formula = :frm"));
    query.bindValue(QStringLiteral(":frm"), _id_formula);
    if (!query.exec()) {
        reportError(query.lastError().text());
        return;
    }
    QVector<int> sensors;
    while (query.next())
        sensors.append(query.value(0).toInt());
    // The read statement is finished before the transaction starts.
    query.finish();

    // All or none: a sensor left on the old names would count wrong values.
    QString errorText;
    const bool synced = inTransaction(
            db,
            [this, &sensors, _id_formula](QString *error) {
                bool ok = true;
                for (int i = 0; ok && i < sensors.size(); ++i)
                    ok = syncSensorFormula(db, sensors.at(i), _id_formula, error);
                return ok;
            },
            &errorText);
    if (!synced) {
        reportError(errorText);
        return;
    }
    // The panes show the current sensor's rows as they now are.
    onUpdateMappedWidgets(mapper->currentIndex());
}

void SensorsConfigurator::clearForm()
{
    ui->lineEditSensorName->clear();
    // The form's window is reset to the widest range its spin boxes allow.
    ui->bottomDoubleSpinBox->setValue(ui->bottomDoubleSpinBox->minimum());
    ui->topDoubleSpinBox->setValue(ui->topDoubleSpinBox->maximum());
    ui->comboBoxSensorSwitch->setCurrentIndex(-1);
    ui->comboBoxSensorChannel->setCurrentIndex(-1);
    ui->comboBoxInterro->setCurrentIndex(-1);
    if (formulaCombo)
        formulaCombo->setCurrentIndex(-1);
    ui->checkBoxUseSwitch->setChecked(false);
    ui->checkBoxPreciseAverage->setChecked(false);
    // -1 and an empty name tell the panes and the formula editor that no sensor is current.
    emit currentSensor(-1, QString());
}

int SensorsConfigurator::rowOfSensor(int id)
{
    // Every row is fetched first; otherwise a sensor beyond the rows fetched so far is never
    // found.
    while (model->canFetchMore())
        model->fetchMore();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, idColumn).data().toInt() == id)
            return row;
    }
    return -1;
}

void SensorsConfigurator::makeCurrent(int row, int column)
{
    // The view's current index moves the selection model's current row, which the mapper follows,
    // so the form and the panes follow too.
    ui->tableViewSensors->setCurrentIndex(model->index(row, column));
}

void SensorsConfigurator::reportError(const QString &errorText)
{
    // Errors only go to the log with the configurator's suffix; callers emit errorMessage
    // themselves when the operator must see them.
    emit logMessage(errorText + configuratorSuffix);
}
