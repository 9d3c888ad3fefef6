/*
 * Keeps the Modbus address table of each health flag of one configuration version in the database
 * and shows it in four table views: sensor, interrogator channel and switch channel rows, filtered
 * by version, and system rows. Add buttons run a picker, insert one row per checked id on the
 * discrete-inputs table and re-select the model. Delete buttons remove the current row. Edits are
 * written per field and trigger a deferred refresh. Each refresh rereads all four lists, marks
 * their validity, pushes them into the models, resets the views and emits them. `version` and the
 * default database connection are the state every method shares.
 */
#include "services/alarmmodbussettingswidget.h"
#include "ui_alarmmodbussettingswidget.h"

#include "app/userprompt.h"
#include "config/healthflagcheck.h"
#include "config/thermoselectdialog.h"
#include "services/alarmmodbusreadonlydelegate.h"
#include "services/channelselectdialogs.h"
#include "services/modbussupervisersmodel.h"

#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalDelegate>

#include <algorithm>

namespace {

// Appended to every logged error so the message names the widget it came from.
const QString alarmModbusErrorSuffix = QStringLiteral(" [AlarmModbusSettingsWidget].");
// Compared with ModbusSuperviser::table, which getSupervisersFromDB fills from modbustables.code,
// not from the table's id; insertSupervisers looks up the id for this code.
constexpr int discreteInputs = ModbusTableDiscreteInputs; // modbustables.code

// Watched item (column 1) and Modbus table (column 2) of the version-bound
// tables are shown but never edited.
constexpr int watchedColumn = 1;
constexpr int tableColumn = 2;

} // namespace

AlarmModbusSettingsWidget::AlarmModbusSettingsWidget(QWidget *parent, int version)
    : QWidget(parent)
    , ui(std::make_unique<Ui::AlarmModbusSettingsWidget>())
    , version(version)
    , ownPrompt(std::make_unique<QtUserPrompt>())
    , prompt(ownPrompt.get())
{
    ui->setupUi(this);
    connect(ui->pushButtonAddSensor, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::addSensorSuperviser);
    connect(ui->pushButtonDelSensor, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::delSensorSuperviser);
    connect(ui->pushButtonAddIntChannel, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::addIntChannelSuperviser);
    connect(ui->pushButtonDelIntChannel, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::delIntChannelSuperviser);
    connect(ui->pushButtonAddSwChannel, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::addSwChannelSuperviser);
    connect(ui->pushButtonDelSwChannel, &QPushButton::clicked, this,
            &AlarmModbusSettingsWidget::delSwChannelSuperviser);

    // The models must have their tables set before setUpView, because setUpView's column argument
    // comes from fieldIndex, which needs the table.
    setUpModels();
    setUpView(ui->tableViewSensorSupervisers, sensorModel, sensorModel->fieldIndex("fk_version"),
              true);
    setUpView(ui->tableViewIntChannelSupervisers, intChannelModel,
              intChannelModel->fieldIndex("fk_version"), true);
    setUpView(ui->tableViewSwChannelSupervisers, swChannelModel,
              swChannelModel->fieldIndex("fk_version"), true);
    setUpView(ui->tableViewSystemSupervisers, systemModel, systemModel->fieldIndex("code"), false);

    // A failed select is only logged; the widget is still built, with that model empty.
    for (QSqlTableModel *model : {static_cast<QSqlTableModel *>(sensorModel),
                                  static_cast<QSqlTableModel *>(intChannelModel),
                                  static_cast<QSqlTableModel *>(swChannelModel),
                                  static_cast<QSqlTableModel *>(systemModel)}) {
        if (!model->select())
            logError(model->lastError().text());
    }
    // Only the three editable, version-bound models report edits. A select emits a reset, not
    // dataChanged, so the selects above do not queue refreshes.
    for (QSqlTableModel *model : {static_cast<QSqlTableModel *>(sensorModel),
                                  static_cast<QSqlTableModel *>(intChannelModel),
                                  static_cast<QSqlTableModel *>(swChannelModel)})
        connect(model, &QAbstractItemModel::dataChanged, this,
                &AlarmModbusSettingsWidget::queueRefresh);
    // No outside receiver can be connected before the constructor returns, so these emissions
    // reach only the model connections made in setUpModels.
    onSupervisersChanged();
    for (QSqlTableModel *model : {static_cast<QSqlTableModel *>(sensorModel),
                                  static_cast<QSqlTableModel *>(intChannelModel),
                                  static_cast<QSqlTableModel *>(swChannelModel),
                                  static_cast<QSqlTableModel *>(systemModel)}) {
        // Rows start ordered by offset; select() again so the new sort is applied.
        model->setSort(model->fieldIndex("data_offset"), Qt::AscendingOrder);
        model->select();
    }
}

AlarmModbusSettingsWidget::~AlarmModbusSettingsWidget() = default;

void AlarmModbusSettingsWidget::setUserPrompt(UserPrompt *userPrompt)
{
    // A prompt passed in is not owned and must outlive every add that uses it.
    prompt = userPrompt ? userPrompt : ownPrompt.get();
}

void AlarmModbusSettingsWidget::setUpModels()
{
    const QSqlDatabase db = QSqlDatabase::database();
    sensorModel = new ModbusSupervisersModel(this, db, QStringLiteral("idalarmsensorsuperviser"));
    intChannelModel
            = new ModbusSupervisersModel(this, db, QStringLiteral("idalarmintchannelsuperviser"));
    swChannelModel = new ModbusSwChannelSupervisersModel(
            this, db, QStringLiteral("idalarmswchannelsuperviser"), QStringLiteral("fk_swchannel"));
    systemModel = new ModbusSupervisersModel(this, db, QStringLiteral("idalarmsystemsuperviser"));

    // One entry per model: its table, id column, watched column with its relation and header
    // title.
    struct Setup
    {
        ModbusSupervisersModel *model;
        const char *table;
        const char *idColumn;
        const char *watchedColumn; // null for the system table
        QSqlRelation watched;
        QString watchedTitle;
    };
    // Shared by all four models: fk_modbus_table is displayed as the Modbus table's name.
    const QSqlRelation modbusTable(QStringLiteral("modbustables"), QStringLiteral("idmodbustable"),
                                   QStringLiteral("name"));
    // The switch-channel entry has an invalid relation, so fk_swchannel keeps its raw value but
    // still gets a header. The system entry has no watched column and gets Code and Name headers
    // instead.
    const Setup setups[] = {
            {sensorModel, "alarmsensorsupervisers", "idalarmsensorsuperviser", "fk_sensor",
             QSqlRelation(QStringLiteral("sensors"), QStringLiteral("idsensor"),
                          QStringLiteral("name")),
             tr("Sensor")},
            {intChannelModel, "alarmintchannelsupervisers", "idalarmintchannelsuperviser",
             "fk_intchannel",
             QSqlRelation(QStringLiteral("intchannels"), QStringLiteral("idchannel"),
                          QStringLiteral("number")),
             tr("Int channel")},
            {swChannelModel, "alarmswchannelsupervisers", "idalarmswchannelsuperviser",
             "fk_swchannel", QSqlRelation(), tr("Switch [Channel]")},
            {systemModel, "alarmsystemsupervisers", "idalarmsystemsuperviser", nullptr,
             QSqlRelation(), QString()},
    };
    for (const Setup &setup : setups) {
        ModbusSupervisersModel *model = setup.model;
        // Each edited cell is written at once, which is what makes dataChanged a signal to reread
        // the database.
        model->setEditStrategy(QSqlTableModel::OnFieldChange);
        // A left join keeps rows whose foreign key has no match; an inner join would hide them
        // from the view.
        model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
        // setTable must come before the fieldIndex calls below, which resolve names against this
        // table.
        model->setTable(QString::fromLatin1(setup.table));
        if (setup.watched.isValid())
            model->setRelation(model->fieldIndex(setup.watchedColumn), setup.watched);
        model->setRelation(model->fieldIndex("fk_modbus_table"), modbusTable);
        model->setHeaderData(model->fieldIndex(setup.idColumn), Qt::Horizontal, tr("Sv id"));
        if (setup.watchedColumn) {
            model->setHeaderData(model->fieldIndex(setup.watchedColumn), Qt::Horizontal,
                                 setup.watchedTitle);
        } else {
            model->setHeaderData(model->fieldIndex("code"), Qt::Horizontal, tr("Code"));
            model->setHeaderData(model->fieldIndex("name"), Qt::Horizontal, tr("Name"));
        }
        model->setHeaderData(model->fieldIndex("fk_modbus_table"), Qt::Horizontal,
                             tr("Modbus table"));
        model->setHeaderData(model->fieldIndex("data_offset"), Qt::Horizontal, tr("Offset"));
    }
    // Needs the tables set above. The system model gets no filter and lists rows of every version.
    applyFilters();

    // Every update signal also feeds the emitting widget's own model.
    connect(this, &AlarmModbusSettingsWidget::sensorSupervisersUpdated, sensorModel,
            &ModbusSupervisersModel::setSupervisers);
    connect(this, &AlarmModbusSettingsWidget::intchannelSupervisersUpdated, intChannelModel,
            &ModbusSupervisersModel::setSupervisers);
    connect(this, &AlarmModbusSettingsWidget::swchannelSupervisersUpdated, swChannelModel,
            &ModbusSwChannelSupervisersModel::setSupervisers);
    connect(this, &AlarmModbusSettingsWidget::systemSupervisersUpdated, systemModel,
            &ModbusSupervisersModel::setSupervisers);
}

void AlarmModbusSettingsWidget::applyFilters()
{
    // Only the version number goes into the filters.
    const QString number = QString::number(version);
    // Each column is qualified with its table name because the relational models' SELECT joins
    // other tables. A populated QSqlTableModel re-selects when its filter changes.
    sensorModel->setFilter(QStringLiteral("alarmsensorsupervisers.fk_version = ") + number);
    intChannelModel->setFilter(QStringLiteral("alarmintchannelsupervisers.fk_version = ") + number);
    swChannelModel->setFilter(QStringLiteral("alarmswchannelsupervisers.fk_version = ") + number);
}

void AlarmModbusSettingsWidget::setUpView(QTableView *view, ModbusSupervisersModel *model,
                                          int hiddenColumn, bool editable)
{
    view->setModel(model);
    // Column 0 is the row id; deleteSuperviser reads it from the same place.
    view->hideColumn(0);
    view->hideColumn(hiddenColumn);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicking a header re-sorts the model and replaces the data_offset order set in the
    // constructor.
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (!editable)
        return;
    // The relational delegate edits relation columns through combo boxes. The system view keeps
    // the default delegate.
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    // The watched item and the Modbus table get a read-only delegate, so only the remaining
    // columns, such as the offset, can be edited.
    view->setItemDelegateForColumn(watchedColumn, new AlarmModbusReadonlyDelegate(view));
    view->setItemDelegateForColumn(tableColumn, new AlarmModbusReadonlyDelegate(view));
}

void AlarmModbusSettingsWidget::logError(const QString &text)
{
    emit logMessage(text + alarmModbusErrorSuffix);
}

void AlarmModbusSettingsWidget::getSupervisersFromDB(QVector<ModbusSuperviser> &sensors,
                                                     QVector<ModbusSuperviser> &intChannels,
                                                     QVector<ModbusSuperviser> &swChannels,
                                                     QVector<ModbusSuperviser> &systems)
{
    // One entry per list: the query, whether it takes the version as its only bound value, and the
    // list it appends to.
    struct Statement
    {
        const char *sql;
        bool perVersion;
        QVector<ModbusSuperviser> *list;
    };
    // The inner join leaves out rows whose fk_modbus_table has no match, although the left-joined
    // models still show them. Column 3 is the table's code.
    const Statement statements[] = {
            {"SELECT a.idalarmsensorsuperviser, a.fk_sensor, a.data_offset, b.code "
             "FROM alarmsensorsupervisers a INNER JOIN modbustables b "
             "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;",
             true, &sensors},
            {"SELECT a.idalarmintchannelsuperviser, a.fk_intchannel, a.data_offset, b.code "
             "FROM alarmintchannelsupervisers a INNER JOIN modbustables b "
             "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;",
             true, &intChannels},
            {"SELECT a.idalarmswchannelsuperviser, a.fk_swchannel, a.data_offset, b.code "
             "FROM alarmswchannelsupervisers a INNER JOIN modbustables b "
             "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;",
             true, &swChannels},
            {"SELECT a.idalarmsystemsuperviser, a.code, a.data_offset, b.code "
             "FROM alarmsystemsupervisers a INNER JOIN modbustables b "
             "ON (a.fk_modbus_table = b.idmodbustable);",
             false, &systems},
    };
    QSqlQuery query(QSqlDatabase::database());
    for (const Statement &statement : statements) {
        // prepare() clears the values bound for the previous statement, so one query object serves
        // all four.
        query.prepare(QString::fromLatin1(statement.sql));
        if (statement.perVersion)
            query.addBindValue(version);
        if (!query.exec()) {
            logError(query.lastError().text());
            // Returning here skips markHealthFlagValidity, so the entries read so far stay
            // invalid.
            return;
        }
        while (query.next()) {
            ModbusSuperviser superviser;
            superviser.id = query.value(0).toInt();
            // For the system list, ref is that row's own code column rather than a foreign key.
            superviser.ref = query.value(1).toInt();
            superviser.data_offset = query.value(2).toInt();
            superviser.table = query.value(3).toInt();
            // Set false here; markHealthFlagValidity decides which entries become valid.
            superviser.valid = false;
            statement.list->append(superviser);
        }
    }
    markHealthFlagValidity(sensors, intChannels, swChannels, systems);
}

void AlarmModbusSettingsWidget::onSupervisersChanged()
{
    QVector<ModbusSuperviser> sensors, intChannels, swChannels, systems;
    getSupervisersFromDB(sensors, intChannels, swChannels, systems);
    sensorModel->setSupervisers(sensors);
    intChannelModel->setSupervisers(intChannels);
    swChannelModel->setSupervisers(swChannels);
    systemModel->setSupervisers(systems);
    // A view reset drops the selection and current index, so a delete after any refresh needs the
    // user to pick a row again.
    ui->tableViewSensorSupervisers->reset();
    ui->tableViewIntChannelSupervisers->reset();
    ui->tableViewSwChannelSupervisers->reset();
    ui->tableViewSystemSupervisers->reset();
    emit sensorSupervisersUpdated(sensors);
    emit intchannelSupervisersUpdated(intChannels);
    emit swchannelSupervisersUpdated(swChannels);
    emit systemSupervisersUpdated(systems);
}

void AlarmModbusSettingsWidget::queueRefresh()
{
    // A field edit reports dataChanged before the model writes the value,
    // and again once it is written: one refresh after both.
    if (refreshQueued)
        return;
    // Example: one field edit emits dataChanged twice. The first call posts the lambda; the second
    // returns early. The lambda runs after control returns to the event loop, once the value is
    // written.
    refreshQueued = true;
    QMetaObject::invokeMethod(
            this,
            [this] {
                refreshQueued = false;
                onSupervisersChanged();
            },
            Qt::QueuedConnection);
}

void AlarmModbusSettingsWidget::setVersion(int _version)
{
    version = _version;
    // Changing the filter re-selects the three version-bound models. onSupervisersChanged then
    // rebuilds the lists for the new version.
    applyFilters();
    onSupervisersChanged();
}

// Reads all four lists afresh. Only rows that currently exist for this version, plus the
// unfiltered system rows, count.
int AlarmModbusSettingsWidget::getDefaultOffset(int tableCode)
{
    QVector<ModbusSuperviser> sensors, intChannels, swChannels, systems;
    getSupervisersFromDB(sensors, intChannels, swChannels, systems);
    bool found = false;
    int largest = 0;
    for (const QVector<ModbusSuperviser> *list : {&sensors, &intChannels, &swChannels, &systems}) {
        for (const ModbusSuperviser &superviser : *list) {
            if (superviser.table != tableCode)
                continue;
            // The found flag lets the first offset seed the maximum, so negative offsets are
            // handled. Example: offsets 3 and 7 give 8; a single offset of -5 gives -4.
            largest = found ? std::max(largest, superviser.data_offset) : superviser.data_offset;
            found = true;
        }
    }
    return found ? largest + 1 : 0;
}

template<typename Picker>
QVector<int> AlarmModbusSettingsWidget::pick()
{
    // Built on the stack with no parent. Each Picker must take (version, parent), which is why
    // addSensorSuperviser wraps its dialog.
    Picker picker(version, nullptr);
    connect(&picker, &Picker::errorMessage, this, &AlarmModbusSettingsWidget::errorMessage);
    connect(&picker, &Picker::logMessage, this, &AlarmModbusSettingsWidget::logMessage);
    // A rejected or cancelled dialog gives an empty list, and insertSupervisers then does nothing.
    if (prompt->exec(&picker) != QDialog::Accepted)
        return {};
    return picker.getCheckedIds();
}

void AlarmModbusSettingsWidget::insertSupervisers(const QVector<int> &ids, const QString &sql,
                                                  QSqlTableModel *model)
{
    if (ids.isEmpty())
        return;
    QSqlQuery query(QSqlDatabase::database());
    // The insert stores the table's id while the offset search works on its code; this lookup
    // links the two.
    query.prepare(QStringLiteral("SELECT idmodbustable FROM modbustables WHERE code = ?"));
    query.addBindValue(discreteInputs);
    if (!query.exec() || !query.next()) {
        logError(query.lastError().text());
        return;
    }
    const QVariant modbusTable = query.value(0);
    for (int id : ids) {
        // Computed again for each id, so each insert sees the previous one. Example: with a
        // largest offset of 4, ids 10 and 11 get offsets 5 and 6.
        const int offset = getDefaultOffset(discreteInputs);
        query.prepare(sql);
        // The bind order must match the column order in `sql`: item id, Modbus table id, offset,
        // version.
        query.addBindValue(id);
        query.addBindValue(modbusTable);
        query.addBindValue(offset);
        query.addBindValue(version);
        if (!query.exec()) {
            logError(query.lastError().text());
            // Rows inserted before the failing one stay, and the model is not re-selected.
            return;
        }
    }
    // select() brings the new rows into the view; onSupervisersChanged recomputes validity and
    // emits the lists.
    model->select();
    onSupervisersChanged();
}

void AlarmModbusSettingsWidget::addSensorSuperviser()
{
    // The sensor picker takes a checkable flag before its parent.
    struct SensorPicker : ThermoSelectDialog
    {
        SensorPicker(int version, QWidget *parent)
            : ThermoSelectDialog(version, true, parent)
        { }
    };
    // An empty pick inserts nothing.
    insertSupervisers(pick<SensorPicker>(),
                      QStringLiteral("INSERT INTO alarmsensorsupervisers "
                                     "(fk_sensor, fk_modbus_table, data_offset, fk_version) "
                                     "VALUES (?, ?, ?, ?)"),
                      sensorModel);
}

void AlarmModbusSettingsWidget::addIntChannelSuperviser()
{
    insertSupervisers(pick<IntChannelSelectDialog>(),
                      QStringLiteral("INSERT INTO alarmintchannelsupervisers "
                                     "(fk_intchannel, fk_modbus_table, data_offset, fk_version) "
                                     "VALUES (?, ?, ?, ?)"),
                      intChannelModel);
}

void AlarmModbusSettingsWidget::addSwChannelSuperviser()
{
    insertSupervisers(pick<SwChannelSelectDialog>(),
                      QStringLiteral("INSERT INTO alarmswchannelsupervisers "
                                     "(fk_swchannel, fk_modbus_table, data_offset, fk_version) "
                                     "VALUES (?, ?, ?, ?)"),
                      swChannelModel);
}

void AlarmModbusSettingsWidget::deleteSuperviser(QTableView *view, QSqlTableModel *model,
                                                 const QString &sql)
{
    // No current row deletes id 0, which matches no row.
    const int row = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    // View rows are model rows, since the view has no proxy and sorting is done by the model.
    const int id = row < 0 ? 0 : model->record(row).value(0).toInt();
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(sql);
    query.addBindValue(id);
    if (!query.exec()) {
        logError(query.lastError().text());
        return;
    }
    // Re-selecting shows the row gone; the refresh then re-emits the lists without it.
    model->select();
    onSupervisersChanged();
}

void AlarmModbusSettingsWidget::delSensorSuperviser()
{
    deleteSuperviser(ui->tableViewSensorSupervisers, sensorModel,
                     QStringLiteral("DELETE FROM alarmsensorsupervisers "
                                    "WHERE idalarmsensorsuperviser = ?"));
}

void AlarmModbusSettingsWidget::delIntChannelSuperviser()
{
    deleteSuperviser(ui->tableViewIntChannelSupervisers, intChannelModel,
                     QStringLiteral("DELETE FROM alarmintchannelsupervisers "
                                    "WHERE idalarmintchannelsuperviser = ?"));
}

void AlarmModbusSettingsWidget::delSwChannelSuperviser()
{
    deleteSuperviser(ui->tableViewSwChannelSupervisers, swChannelModel,
                     QStringLiteral("DELETE FROM alarmswchannelsupervisers "
                                    "WHERE idalarmswchannelsuperviser = ?"));
}
