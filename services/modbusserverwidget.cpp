/*
 * Edits the Modbus export map of the current configuration version and the server's value
 * encoding, and passes both on by signals. The map rows live in the sensorsupervisers table, shown
 * through a relational model filtered by version. Adding, deleting, editing or changing the
 * version re-reads the map with getSupervisersFromDB and emits supervisersUpdated, and each change
 * of an encoding control emits varsRepresUpdated. The start button sends the host, port and unit
 * id together with a fresh map and encoding. Showing the tab puts its two actions into the main
 * window's menu and tool bar and loads the form from the settings file; hiding it removes them and
 * saves the form.
 */
#include "services/modbusserverwidget.h"
#include "ui_modbusserverwidget.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "config/thermoselectdialog.h"
#include "services/modbuscolortablemodel.h"
#include "services/modbusserverreadonlydelegate.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelation>
#include <QSqlRelationalDelegate>
#include <QToolBar>

namespace {

// Appended by logDbError to every database error text.
const QString modbusServerWidgetTag = QStringLiteral(" [ModBusServerWidget].");

// saveState and loadState use these same keys, so the form comes back as it was left.
const QString hostKey = QStringLiteral("/modbusserver/host");
const QString portKey = QStringLiteral("/modbusserver/port");
const QString unitIdKey = QStringLiteral("/modbusserver/slave_id");
const QString floatsKey = QStringLiteral("/modbusserver/floats_representing");
const QString integersKey = QStringLiteral("/modbusserver/integers_representing");
const QString timeKey = QStringLiteral("/modbusserver/time_representing");
const QString byteOrderKey = QStringLiteral("/modbusserver/forward_byte_order");
const QString wordOrderKey = QStringLiteral("/modbusserver/forward_modbus_word_order");

// %1 receives the integer version, both at setup and in setVersion.
const QString versionFilter = QStringLiteral("sensorsupervisers.fk_version = %1");

// Parented so the action is freed with its owner; refreshActions also deletes its separators
// itself when the tab hides.
QAction *newSeparator(QObject *parent)
{
    auto *separator = new QAction(parent);
    separator->setSeparator(true);
    return separator;
}

// The same text serves as tool tip, status tip and What's This text.
void setServerWidgetTips(QAction *action, const QString &text)
{
    action->setToolTip(text);
    action->setStatusTip(text);
    action->setWhatsThis(text);
}

// Checks `forward` when `value` is set, else the other button of its group.
void checkOrder(QAbstractButton *forward, QAbstractButton *inverse, bool value)
{
    (value ? forward : inverse)->setChecked(true);
}

} // namespace

ModBusServerWidget::ModBusServerWidget(QWidget *parent, int version, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(std::make_unique<Ui_ModBusServerWidget>())
    , db(QSqlDatabase::database())
    , prompt(userPrompt)
{
    ui->setupUi(this);
    this->version = version;

    ui->lineEditIP->setValidator(ipv4Validator(this));
    ui->lineEditPort->setValidator(portValidator(this));

    // Looked up before the fallback below, so the main window's prompt is preferred over an own
    // QtUserPrompt when the caller passes none.
    findMainWindow();
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    createActions();
    connect(ui->pushButtonToggleServer, &QPushButton::clicked, this,
            &ModBusServerWidget::toggleServer);
    fillRepresentationBoxes();

    // The model must exist before the connects and before setUpView hands it to the table view.
    setUpModel();
    connect(this, &ModBusServerWidget::supervisersUpdated, model,
            &ModBusColorTableModel::setSupervisers);
    connect(this, &ModBusServerWidget::varsRepresUpdated, model,
            &ModBusColorTableModel::setVarsRepresentation);
    setUpView();
    // A failed select is only logged; the widget is still built, with an empty table.
    if (!model->select())
        logDbError(model->lastError().text());
    // setSort does not select again; the order applies from the next select, such as the one after
    // an insert.
    model->setSort(model->fieldIndex(QStringLiteral("data_offset")), Qt::AscendingOrder);
    // With OnFieldChange each edited field is already written when dataChanged arrives, so the map
    // re-read here includes it.
    connect(model, &QAbstractItemModel::dataChanged, this,
            &ModBusServerWidget::onSensorSupervisersChanged);

    // Only the model hears these: the main window connects afterwards.
    emit supervisersUpdated(getSupervisersFromDB());
    emit varsRepresUpdated(getVarsRepresentation());
}

ModBusServerWidget::~ModBusServerWidget() = default;

// Takes the first MainWindow among the top-level widgets. If none is found, toolBar and menu stay
// unset and refreshActions leaves them alone.
void ModBusServerWidget::findMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (auto *window = qobject_cast<MainWindow *>(widget)) {
            toolBar = window->toolBar();
            menu = window->submenuAction();
            if (!prompt)
                prompt = window->userPrompt();
            return;
        }
    }
}

// Both actions belong to this widget; refreshActions only lends them to the main window's menu and
// tool bar.
void ModBusServerWidget::createActions()
{
    actionAdd = new QAction(QIcon(QStringLiteral(":images/add_sensor.png")), tr("Add Superviser"),
                            this);
    setServerWidgetTips(actionAdd, tr("Add superviser to the current configuration"));
    connect(actionAdd, &QAction::triggered, this, &ModBusServerWidget::AddSensorSuperviser);

    actionDelete = new QAction(QIcon(QStringLiteral(":images/del_sensor.png")),
                               tr("Del Superviser"), this);
    setServerWidgetTips(actionDelete, tr("Remove superviser from the current configuration"));
    connect(actionDelete, &QAction::triggered, this, &ModBusServerWidget::DelSensorSuperviser);
}

void ModBusServerWidget::fillRepresentationBoxes()
{
    // Items are added in the order of the name arrays, so a box's index is the code
    // getVarsRepresentation passes on.
    for (const char *name : MFR_Names)
        ui->comboBoxModbusFloatsRepresenting->addItem(QObject::tr(name));
    for (const char *name : MIR_Names)
        ui->comboBoxModbusIntegersRepresenting->addItem(QObject::tr(name));
    for (const char *name : MTR_Names)
        ui->comboBoxModbusTimeRepresenting->addItem(QObject::tr(name));

    for (QComboBox *box :
         {ui->comboBoxModbusFloatsRepresenting, ui->comboBoxModbusIntegersRepresenting,
          ui->comboBoxModbusTimeRepresenting})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &ModBusServerWidget::onVarsRepresentationChanged);
    // Switching an exclusive pair toggles both buttons, so one click emits varsRepresUpdated
    // twice.
    for (QRadioButton *button :
         {ui->radioButtonByteOrderForward, ui->radioButtonByteOrderInverse,
          ui->radioButtonModbusWordOrderForward, ui->radioButtonModbusWordOrderInverse})
        connect(button, &QRadioButton::toggled, this,
                &ModBusServerWidget::onVarsRepresentationChanged);
}

void ModBusServerWidget::setUpModel()
{
    model = new ModBusColorTableModel(this, db);
    model->setTable(QStringLiteral("sensorsupervisers"));
    // Each edit is written to the database as soon as a field is left.
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    // A left join keeps rows whose sensor, data kind or table row is missing; they show an empty
    // name instead of vanishing.
    model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    const auto field = [this](const char *name) { return model->fieldIndex(QLatin1String(name)); };
    model->setRelation(field("fk_sensor"),
                       QSqlRelation(QStringLiteral("sensors"), QStringLiteral("idsensor"),
                                    QStringLiteral("name")));
    model->setRelation(field("fk_data_kind"),
                       QSqlRelation(QStringLiteral("modbusdatakinds"),
                                    QStringLiteral("idmodbusdatakind"), QStringLiteral("name")));
    model->setRelation(field("fk_modbus_table"),
                       QSqlRelation(QStringLiteral("modbustables"), QStringLiteral("idmodbustable"),
                                    QStringLiteral("name")));
    model->setHeaderData(field("idsensorsuperviser"), Qt::Horizontal, tr("Sv id"), Qt::EditRole);
    model->setHeaderData(field("fk_sensor"), Qt::Horizontal, tr("Sensor"), Qt::EditRole);
    model->setHeaderData(field("fk_data_kind"), Qt::Horizontal, tr("Data kind"), Qt::EditRole);
    model->setHeaderData(field("fk_modbus_table"), Qt::Horizontal, tr("Modbus table"),
                         Qt::EditRole);
    model->setHeaderData(field("data_offset"), Qt::Horizontal, tr("Offset"), Qt::EditRole);
    // The version is an int: the filter carries no text of the database's.
    model->setFilter(versionFilter.arg(version));
}

void ModBusServerWidget::setUpView()
{
    QTableView *view = ui->tableViewSensorSupervisers;
    view->setModel(model);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("idsensorsuperviser")), true);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("fk_version")), true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->resizeColumnsToContents();
    view->setSortingEnabled(true);
    // The relational delegate offers the names of the related rows for choosing; only the sensor
    // column is kept from editing.
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    // Column 1 is `fk_sensor` in the shipped schema.
    view->setItemDelegateForColumn(1, new ModBusServerReadonlyDelegate(view));
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void ModBusServerWidget::logDbError(const QString &errorText)
{
    emit logMessage(errorText + modbusServerWidgetTag);
}

QVector<SensorSuperviser> ModBusServerWidget::getSupervisersFromDB()
{
    QVector<SensorSuperviser> supervisers;
    QSqlQuery query(db);
    // Inner joins, unlike the view's left join, leave out supervisers whose sensor, kind or table
    // row is missing. The kind and the table come back as their codes, not their row ids.
    query.prepare(QStringLiteral(
            "SELECT sensorsupervisers.idsensorsuperviser, sensorsupervisers.fk_sensor, "
            "sensors.name, sensorsupervisers.data_offset, modbusdatakinds.code, "
            "modbustables.code FROM sensorsupervisers "
            "INNER JOIN sensors ON (sensorsupervisers.fk_sensor = sensors.idsensor) "
            "INNER JOIN modbusdatakinds "
            "ON (sensorsupervisers.fk_data_kind = modbusdatakinds.idmodbusdatakind) "
            "INNER JOIN modbustables "
            "ON (sensorsupervisers.fk_modbus_table = modbustables.idmodbustable) "
            "WHERE sensorsupervisers.fk_version = ?;"));
    query.addBindValue(version);
    // On failure the error is logged and an empty map is returned.
    if (!query.exec()) {
        logDbError(query.lastError().text());
        return {};
    }
    while (query.next()) {
        SensorSuperviser superviser;
        superviser.id = query.value(0).toInt();
        superviser.fk_sensor = query.value(1).toInt();
        superviser.offset = query.value(3).toInt();
        superviser.dataKind = query.value(4).toInt();
        superviser.table = query.value(5).toInt();
        // Every superviser starts invalid; validity is decided on the server's side.
        superviser.valid = false;
        supervisers.append(superviser);
    }
    return supervisers;
}

VarsRepresentation ModBusServerWidget::getVarsRepresentation() const
{
    VarsRepresentation representation;
    representation.intRepresentation = ui->comboBoxModbusIntegersRepresenting->currentIndex();
    representation.floatRepresentation = ui->comboBoxModbusFloatsRepresenting->currentIndex();
    representation.timeRepresentation = ui->comboBoxModbusTimeRepresenting->currentIndex();
    representation.forwardByteOrder = ui->radioButtonByteOrderForward->isChecked();
    representation.forwardWordOrder = ui->radioButtonModbusWordOrderForward->isChecked();
    return representation;
}

// Returns the first entry behind every superviser of the table: with supervisers at 0 and 4, each
// 2 long, it gives 6. Gaps below the highest end are not reused. Each call reads the map from the
// database.
int ModBusServerWidget::getDefaultOffset(int table)
{
    const VarsRepresentation representation = getVarsRepresentation();
    int offset = 0;
    for (const SensorSuperviser &superviser : getSupervisersFromDB()) {
        if (superviser.table != table)
            continue;
        const int end = superviser.offset
                + getModbusLength(representation, ModbusDataKind(superviser.dataKind),
                                  ModbusRegisterTable(superviser.table));
        offset = std::max(offset, end);
    }
    return offset;
}

QVector<int> ModBusServerWidget::pickSensors()
{
    ThermoSelectDialog picker(version, true, nullptr);
    connect(&picker, &ThermoSelectDialog::errorMessage, this, &ModBusServerWidget::errorMessage);
    connect(&picker, &ThermoSelectDialog::logMessage, this, &ModBusServerWidget::logMessage);
    // Shown modally through the prompt; a cancelled dialog gives an empty list, which
    // AddSensorSuperviser treats as nothing to add.
    if (prompt->exec(&picker) != QDialog::Accepted)
        return {};
    return picker.getCheckedIds();
}

// The table and column names are put into the SQL text, and only the code is bound. When the query
// fails or finds no row, the error is logged and -1 returned, which callers take as a stop.
int ModBusServerWidget::lookUpId(const QString &table, const QString &key, int code)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE code = ?").arg(key, table));
    query.addBindValue(code);
    if (!query.exec() || !query.next()) {
        logDbError(query.lastError().text());
        return -1;
    }
    return query.value(0).toInt();
}

// New rows default to the engineering value in the input registers, placed one after another. With
// length 2 and a default offset of 6, three sensors get offsets 6, 8 and 10.
void ModBusServerWidget::AddSensorSuperviser()
{
    const QVector<int> sensors = pickSensors();
    if (sensors.isEmpty())
        return;
    const int tableId = lookUpId(QStringLiteral("modbustables"), QStringLiteral("idmodbustable"),
                                 ModbusTableInputRegisters);
    if (tableId < 0)
        return;
    const int kindId = lookUpId(QStringLiteral("modbusdatakinds"),
                                QStringLiteral("idmodbusdatakind"), ModbusDataEngineeringValue);
    if (kindId < 0)
        return;

    // Each new entry starts right behind the one before, as re-reading the
    // map after every insert would give, without reading it per row.
    const int length = getModbusLength(getVarsRepresentation(), ModbusDataEngineeringValue,
                                       ModbusTableInputRegisters);
    int offset = getDefaultOffset(ModbusTableInputRegisters);
    // One transaction spares a disk sync per row; what was inserted before
    // a failing insert is committed all the same.
    const bool ownTransaction = db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO sensorsupervisers (fk_sensor, fk_data_kind, "
                                  "fk_modbus_table, data_offset, fk_version) "
                                  "VALUES (?, ?, ?, ?, ?)"));
    bool inserted = true;
    for (int sensor : sensors) {
        insert.bindValue(0, sensor);
        insert.bindValue(1, kindId);
        insert.bindValue(2, tableId);
        insert.bindValue(3, offset);
        insert.bindValue(4, version);
        if (!insert.exec()) {
            logDbError(insert.lastError().text());
            inserted = false;
            break;
        }
        offset += length;
    }
    // Commits only a transaction this call opened. A failed commit is logged, and neither the
    // model nor the listeners are refreshed.
    if (ownTransaction && !db.commit()) {
        logDbError(db.lastError().text());
        return;
    }
    // After a failed insert the earlier rows are committed, but the view and the listeners are not
    // refreshed.
    if (!inserted)
        return;
    model->select();
    // The model is selected first, so the view shows the new rows before the map is emitted.
    onSensorSupervisersChanged();
}

void ModBusServerWidget::DelSensorSuperviser()
{
    // Takes the row of the view's current index; the superviser id comes from that model row.
    const int row = ui->tableViewSensorSupervisers->currentIndex().row();
    const int id = model->record(row).value(QStringLiteral("idsensorsuperviser")).toInt();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM sensorsupervisers WHERE idsensorsuperviser = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        logDbError(query.lastError().text());
        return;
    }
    // The model is re-selected and the map re-emitted only after a successful delete.
    model->select();
    emit supervisersUpdated(getSupervisersFromDB());
}

void ModBusServerWidget::onSensorSupervisersChanged()
{
    emit supervisersUpdated(getSupervisersFromDB());
}

void ModBusServerWidget::onVarsRepresentationChanged()
{
    emit varsRepresUpdated(getVarsRepresentation());
}

void ModBusServerWidget::setVersion(int newVersion)
{
    version = newVersion;
    // Changing the filter re-selects an already populated model, so the view switches to the new
    // version's rows.
    model->setFilter(versionFilter.arg(version));
    emit supervisersUpdated(getSupervisersFromDB());
}

void ModBusServerWidget::toggleServer()
{
    // Re-sends the map as well, so the server starts from what the database holds now.
    emit supervisersUpdated(getSupervisersFromDB());
    // The server may never have heard the form's encoding: the tab sends it
    // at its first show, before the main window wires it.
    emit varsRepresUpdated(getVarsRepresentation());
    emit modbusServerToggleDevice(ui->lineEditIP->text(), ui->lineEditPort->text(),
                                  ui->spinBoxUnitID->value());
}

void ModBusServerWidget::onServerStateChanged(QModbusDevice::State state)
{
    // Every state but connected, including connecting and closing, shows Start.
    ui->pushButtonToggleServer->setText(state == QModbusDevice::ConnectedState ? tr("Stop")
                                                                               : tr("Start"));
}

void ModBusServerWidget::refreshActions(bool shown)
{
    // actionsShown keeps repeated shows from inserting the actions twice, and repeated hides from
    // removing them twice.
    if (shown && !actionsShown) {
        if (menu) {
            menuSeparator = newSeparator(this);
            menu->addAction(menuSeparator);
            menu->addAction(actionAdd);
            menu->addAction(actionDelete);
        }
        if (toolBar) {
            toolBarSeparator = newSeparator(this);
            // Before the entry that ends the tool bar at this moment.
            QAction *last = toolBar->actions().isEmpty() ? nullptr : toolBar->actions().last();
            // Inserted before the current last entry, so that entry stays last. On an empty tool
            // bar, `last` is null and the actions are appended.
            toolBar->insertAction(last, actionAdd);
            toolBar->insertAction(last, actionDelete);
            toolBar->insertAction(last, toolBarSeparator);
        }
        actionsShown = true;
    } else if (!shown && actionsShown) {
        if (toolBar) {
            toolBar->removeAction(actionDelete);
            toolBar->removeAction(actionAdd);
            toolBar->removeAction(toolBarSeparator);
        }
        if (menu) {
            menu->removeAction(actionDelete);
            menu->removeAction(actionAdd);
            menu->removeAction(menuSeparator);
        }
        // The separators are removed from both bars before they are deleted, and their pointers
        // cleared so the next show makes new ones.
        delete toolBarSeparator;
        delete menuSeparator;
        toolBarSeparator = nullptr;
        menuSeparator = nullptr;
        actionsShown = false;
    }
    // Both actions end up enabled whether the tab was shown or hidden.
    actionAdd->setEnabled(true);
    actionDelete->setEnabled(true);
}

void ModBusServerWidget::showEvent(QShowEvent *event)
{
    refreshActions(true);
    // Loading sets the boxes and buttons, whose signals then emit varsRepresUpdated with the
    // loaded encoding.
    loadState();
    QWidget::showEvent(event);
}

void ModBusServerWidget::hideEvent(QHideEvent *event)
{
    refreshActions(false);
    // Saved on each hide, so the file holds the form as last left.
    saveState();
    QWidget::hideEvent(event);
}

void ModBusServerWidget::saveState()
{
    // Through the one save, so a write that fails (and is logged there)
    // leaves nothing pending to land later over another writer's values.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        // All eight keys are written in this one save; the lambda ignores its second argument.
        settings.setValue(hostKey, ui->lineEditIP->text());
        settings.setValue(portKey, ui->lineEditPort->text());
        settings.setValue(unitIdKey, ui->spinBoxUnitID->value());
        settings.setValue(floatsKey, ui->comboBoxModbusFloatsRepresenting->currentIndex());
        settings.setValue(integersKey, ui->comboBoxModbusIntegersRepresenting->currentIndex());
        settings.setValue(timeKey, ui->comboBoxModbusTimeRepresenting->currentIndex());
        settings.setValue(byteOrderKey, ui->radioButtonByteOrderForward->isChecked());
        settings.setValue(wordOrderKey, ui->radioButtonModbusWordOrderForward->isChecked());
    });
}

void ModBusServerWidget::loadState()
{
    const SettingsFile settings;
    ui->lineEditIP->setText(settings.value(hostKey, QStringLiteral("127.0.0.1")).toString());
    ui->lineEditPort->setText(settings.value(portKey, QStringLiteral("1550")).toString());
    ui->spinBoxUnitID->setValue(settings.value(unitIdKey, 1).toInt());
    ui->comboBoxModbusFloatsRepresenting->setCurrentIndex(settings.value(floatsKey, 0).toInt());
    ui->comboBoxModbusIntegersRepresenting->setCurrentIndex(settings.value(integersKey, 0).toInt());
    ui->comboBoxModbusTimeRepresenting->setCurrentIndex(settings.value(timeKey, 1).toInt());
    // An exclusive radio button cannot be unchecked by itself, so the other
    // one of its group is checked instead: each group ends with one checked.
    checkOrder(ui->radioButtonByteOrderForward, ui->radioButtonByteOrderInverse,
               settings.value(byteOrderKey, true).toBool());
    checkOrder(ui->radioButtonModbusWordOrderForward, ui->radioButtonModbusWordOrderInverse,
               settings.value(wordOrderKey, false).toBool());
}
