/*
 * Edits the optical switches of one interrogator device in one configuration version. A relational
 * model on `switches`, filtered by version and device, feeds the switch table, and a model on
 * `channels`, filtered by the current switch, feeds the position table. The current position binds
 * its `fk_param` row to the embedded SensorFinderPreferences. Control runs refresh, then
 * setCurrentSwitch, then selectChannelRow and setCurrentChannel, and refresh runs only once both a
 * device and a version above 0 are set. Adding a switch inserts the switch, its positions and
 * their parameter rows in one transaction, and every database failure goes through reportFailure.
 */
#include "config/switchesconfiguration.h"

#include "app/userprompt.h"
#include "config/dbconfigprovider.h"
#include "config/qsqlreadonlydelegate.h"
#include "config/sensorfinderpreferences.h"
#include "ui_switchesconfiguration.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelation>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>

Q_LOGGING_CATEGORY(logSwitchesConfiguration, "SwitchesConfiguration")

namespace {

const QString failureTag = QStringLiteral(" [Switch Configuration]");

// The switch and position models write every field change at once; a write
// the database refuses is reported and the cached value dropped, so the list
// shows what is stored.
class ReportingTableModel : public QSqlRelationalTableModel
{
public:
    // Bound to the default connection, the same one the add-switch transaction uses.
    ReportingTableModel(QObject *parent, std::function<void(const QString &)> report)
        : QSqlRelationalTableModel(parent, QSqlDatabase::database())
        , report(std::move(report))
    { }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // With OnFieldChange the base call already writes the row, so false means the write or the
        // index was refused.
        if (QSqlRelationalTableModel::setData(index, value, role))
            return true;
        // Only a refusal that carries a database error is reported. revertAll then drops every
        // cached change, so the view shows the stored values again.
        if (lastError().isValid()) {
            report(lastError().text());
            revertAll();
        }
        return false;
    }

private:
    std::function<void(const QString &)> report;
};

QString switchFilter(int version, int device)
{
    // The numbers are formatted before insertion, so the filter holds only digits: version 3 and
    // device 2 give "fk_version = 3 AND fk_device_id = 2".
    return QStringLiteral("fk_version = %1 AND fk_device_id = %2")
            .arg(QString::number(version), QString::number(device));
}

QString positionFilter(int switchId)
{
    // A currentSwitch of -1, set when no switch is current, yields "fk_switch = -1".
    return QStringLiteral("fk_switch = %1").arg(QString::number(switchId));
}

} // namespace

SwitchesConfiguration::SwitchesConfiguration(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(std::make_unique<Ui_SwitchesConfiguration>())
    , prompt(userPrompt)
{
    // Without a prompt from the caller, the widget makes and owns a QtUserPrompt, so prompt is not
    // null afterwards.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);

    // Created without a parent; adding it to the layout reparents it to the layout's widget, which
    // then owns it.
    finderPrefs = new SensorFinderPreferences;
    ui->widgetSensorFinderParams->layout()->addWidget(finderPrefs);
    connect(finderPrefs, &SensorFinderPreferences::errorMessage, this,
            &SwitchesConfiguration::errorMessage);
    connect(finderPrefs, &SensorFinderPreferences::logMessage, this,
            &SwitchesConfiguration::logMessage);

    // Checked before the models are built. The models are still created, so later calls find them,
    // and the widget is then disabled.
    missingTables = DbConfigProvider::absentSwitchTables(QSqlDatabase::database());
    setupSwitchModel();
    setupChannelModel();
    if (!missingTables.isEmpty())
        disableWithoutSwitchTables();
}

SwitchesConfiguration::~SwitchesConfiguration() = default;

void SwitchesConfiguration::setupSwitchModel()
{
    const auto report = [this](const QString &text) { reportFailure(text); };
    switchModel = new ReportingTableModel(this, report);
    switchModel->setTable(QStringLiteral("switches"));
    switchModel->setEditStrategy(QSqlTableModel::OnFieldChange);
    // A left join keeps switches whose interrogator channel or type is null or has no matching
    // row; an inner join would drop them from the list.
    switchModel->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    // Column positions are taken before the relations replace the key
    // columns' names by the shown ones.
    intChannelColumn = switchModel->fieldIndex(QStringLiteral("fk_intchannel"));
    const int channelColumn = intChannelColumn;
    const int typeColumn = switchModel->fieldIndex(QStringLiteral("fk_type"));
    const int countColumn = switchModel->fieldIndex(QStringLiteral("channel_count"));
    const int keyColumns[] = {switchModel->fieldIndex(QStringLiteral("idswitch")),
                              switchModel->fieldIndex(QStringLiteral("fk_device_id")),
                              switchModel->fieldIndex(QStringLiteral("fk_version"))};
    switchModel->setRelation(channelColumn,
                             QSqlRelation(QStringLiteral("intchannels"),
                                          QStringLiteral("idchannel"), QStringLiteral("number")));
    switchModel->setRelation(typeColumn,
                             QSqlRelation(QStringLiteral("switchtypes"), QStringLiteral("idtype"),
                                          QStringLiteral("name")));
    switchModel->setHeaderData(switchModel->fieldIndex(QStringLiteral("name")), Qt::Horizontal,
                               tr("Name"));
    switchModel->setHeaderData(switchModel->fieldIndex(QStringLiteral("comport")), Qt::Horizontal,
                               tr("Com Port"));
    switchModel->setHeaderData(channelColumn, Qt::Horizontal, tr("Int Channel"));
    switchModel->setHeaderData(typeColumn, Qt::Horizontal, tr("Type"));
    switchModel->setHeaderData(countColumn, Qt::Horizontal, tr("Channels"));

    QTableView *view = ui->tableViewSwitches;
    view->setModel(switchModel);
    // The filter uses the version and device held at construction; refresh() sets it again once
    // both are known.
    switchModel->setFilter(switchFilter(version, device));
    switchModel->select();
    for (const int column : keyColumns)
        view->setColumnHidden(column, true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->verticalHeader()->hide();
    // The relational delegate gives the Int Channel and Type columns combo boxes filled from their
    // relation models; refresh() filters the channel choices.
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    connect(view, &QTableView::clicked, this, &SwitchesConfiguration::setCurrentSwitch);
    connect(switchModel, &QSqlTableModel::dataChanged, this, &SwitchesConfiguration::dataChanged);

    // The number of positions follows from the `channels` rows; the
    // operator does not type it.
    view->setItemDelegateForColumn(countColumn, new QSqlReadonlyDelegate(view));
}

void SwitchesConfiguration::setupChannelModel()
{
    const auto report = [this](const QString &text) { reportFailure(text); };
    channelModel = new ReportingTableModel(this, report);
    channelModel->setTable(QStringLiteral("channels"));
    channelModel->setEditStrategy(QSqlTableModel::OnFieldChange);
    channelModel->setSort(channelModel->fieldIndex(QStringLiteral("number")), Qt::AscendingOrder);
    // The filter is set but nothing is selected here, so the list stays empty until
    // setCurrentSwitch.
    channelModel->setFilter(positionFilter(currentSwitch));
    channelModel->setHeaderData(channelModel->fieldIndex(QStringLiteral("number")), Qt::Horizontal,
                                tr("Number"));

    QTableView *view = ui->tableViewChannels;
    view->setModel(channelModel);
    for (const char *key : {"idchannel", "fk_switch", "fk_param"})
        view->setColumnHidden(channelModel->fieldIndex(QLatin1String(key)), true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->verticalHeader()->hide();
    // Positions are only picked in this table, never typed.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(view, &QTableView::clicked, this, &SwitchesConfiguration::setCurrentChannel);
    connect(channelModel, &QSqlTableModel::dataChanged, this, &SwitchesConfiguration::dataChanged);
    // Any stored position change also recounts the switch's positions and writes channel_count.
    connect(channelModel, &QSqlTableModel::dataChanged, this,
            &SwitchesConfiguration::onChannelsDataChanged);
}

void SwitchesConfiguration::setDeviceId(int deviceId, int type)
{
    device = deviceId;
    deviceType = type;
    // A version below 1 means none is set yet; the device is kept for setOptionsVersion.
    if (version < 1)
        return;
    refresh();
}

void SwitchesConfiguration::setDeviceType(int type)
{
    deviceType = type;
    // Only the finder editor follows the type; the switch lists are not reloaded.
    finderPrefs->setDeviceType(deviceType);
}

void SwitchesConfiguration::setOptionsVersion(int versionNumber)
{
    version = versionNumber;
    if (device < 1 || version < 1)
        return;
    refresh();
}

void SwitchesConfiguration::disableWithoutSwitchTables()
{
    // The models stay on their absent tables and list nothing; without
    // `switches` there is no relation model to filter, so the lists are
    // never refreshed.
    setEnabled(false);
    setToolTip(tr("The configuration database has no optical-switch tables"));
}

void SwitchesConfiguration::refresh()
{
    if (!missingTables.isEmpty()) {
        // Said once: every version of this database is without switches.
        if (!missingTablesReported) {
            missingTablesReported = true;
            emit logMessage(tr("Optical switches cannot be edited: the configuration database "
                               "lacks the tables %1")
                                    .arg(missingTables.join(QLatin1String(", ")))
                            + failureTag);
        }
        return;
    }
    // The editor family is set before any position row is bound to it below.
    finderPrefs->setDeviceType(deviceType);
    switchModel->setFilter(switchFilter(version, device));
    switchModel->select();
    // A switch can only sit on a channel of this interrogator.
    QSqlTableModel *choices = switchModel->relationModel(intChannelColumn);
    choices->setFilter(QStringLiteral("intchannels.fk_device = %1").arg(QString::number(device)));
    choices->select();
    if (switchModel->rowCount() == 0) {
        // An empty list sets currentSwitch to -1, empties the positions and unbinds the finder
        // editor.
        setCurrentSwitch(QModelIndex());
        return;
    }
    // selectRow only moves the view's selection and does not emit clicked, so setCurrentSwitch is
    // called directly.
    ui->tableViewSwitches->selectRow(0);
    setCurrentSwitch(switchModel->index(0, 0));
}

void SwitchesConfiguration::setCurrentSwitch(QModelIndex index)
{
    // idswitch is no relation column, so its field name survives the relational renaming.
    currentSwitch = index.isValid()
            ? switchModel->record(index.row()).value(QStringLiteral("idswitch")).toInt()
            : -1;
    channelModel->setFilter(positionFilter(currentSwitch));
    channelModel->select();
    // The first position, when there is one, becomes current; otherwise the editor gets -1, so
    // edits are not stored.
    if (channelModel->rowCount() > 0)
        selectChannelRow(0);
    else
        finderPrefs->setParamsId(-1);
}

void SwitchesConfiguration::setCurrentChannel(QModelIndex index)
{
    if (!index.isValid()) {
        finderPrefs->setParamsId(-1);
        return;
    }
    const QVariant params = channelModel->record(index.row()).value(QStringLiteral("fk_param"));
    // A NULL fk_param unbinds the editor with -1 instead of asking for row 0.
    finderPrefs->setParamsId(params.isNull() ? -1 : params.toInt());
}

void SwitchesConfiguration::selectChannelRow(int row)
{
    ui->tableViewChannels->selectRow(row);
    setCurrentChannel(channelModel->index(row, 0));
}

void SwitchesConfiguration::on_pushButtonAddSwitch_clicked()
{
    // No switch is added before a device and a version are set, or when the switch tables are
    // absent.
    if (device < 1 || version < 1 || !missingTables.isEmpty())
        return;
    bool ok = false;
    // The prompt offers a default of 8, a range of 1 to maxSwitchPositions and a step of 1; the
    // answer is range-checked again whatever the prompt returns.
    const int positions = prompt->getInt(this, tr("New Switch"), tr("Channels count:"), 8, 1,
                                         maxSwitchPositions, 1, &ok);
    if (!ok || positions < 1 || positions > maxSwitchPositions)
        return;

    // The parameter rows are made by the finder editor on the same default
    // connection, so the roll-back of a failure removes them as well.
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        reportFailure(db.lastError().text());
        return;
    }
    // Any failed step rolls back the switch, its positions and the parameter rows created so far.
    if (!insertSwitch(positions)) {
        db.rollback();
        return;
    }
    if (!db.commit()) {
        reportFailure(db.lastError().text());
        // A failed commit is followed by a rollback of the same transaction.
        db.rollback();
        return;
    }

    // Both models reread, because the inserts went past them.
    switchModel->select();
    channelModel->select();
    const int switchRows = switchModel->rowCount();
    if (switchRows > 0) {
        // The last switch row and then its last position become current.
        ui->tableViewSwitches->selectRow(switchRows - 1);
        setCurrentSwitch(switchModel->index(switchRows - 1, 0));
    }
    const int channelRows = channelModel->rowCount();
    if (channelRows > 0)
        selectChannelRow(channelRows - 1);
    else
        finderPrefs->setParamsId(-1);
    // Emitted here because the inserts bypassed the models, whose dataChanged is wired to this
    // signal.
    emit dataChanged();
}

bool SwitchesConfiguration::insertSwitch(int positions)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("INSERT INTO switches (name, fk_device_id, fk_version, "
                                 "channel_count) VALUES ('SHWITCH', ?, ?, ?)"));
    query.addBindValue(device);
    query.addBindValue(version);
    query.addBindValue(positions);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return false;
    }
    // last_insert_rowid() is the SQLite function that returns the id the INSERT above created on
    // this connection.
    if (!query.exec(QStringLiteral("SELECT last_insert_rowid()")) || !query.next()) {
        reportFailure(query.lastError().text());
        return false;
    }
    const int switchId = query.value(0).toInt();
    // Releases the result before the position statement runs on the same connection.
    query.finish();

    QSqlQuery position(QSqlDatabase::database());
    position.prepare(
            QStringLiteral("INSERT INTO channels (number, fk_switch, fk_param) VALUES (?, ?, ?)"));
    // Positions are numbered from 0, and each gets a fresh parameter row: 3 positions give numbers
    // 0, 1 and 2 and three finder_params rows.
    for (int number = 0; number < positions; ++number) {
        const int params = finderPrefs->newParams(deviceType);
        // newParams returns -1 on failure; ids below 1 are treated as failure too.
        if (params < 1)
            return false; // the finder editor has reported it
        position.addBindValue(number);
        position.addBindValue(switchId);
        position.addBindValue(params);
        if (!position.exec()) {
            reportFailure(position.lastError().text());
            return false;
        }
    }
    return true;
}

void SwitchesConfiguration::on_pushButtonDeleteSwitch_clicked()
{
    const QModelIndex current = ui->tableViewSwitches->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord row = switchModel->record(current.row());
    const int switchId = row.value(QStringLiteral("idswitch")).toInt();

    QSqlQuery count(QSqlDatabase::database());
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM channels WHERE fk_switch = ?"));
    count.addBindValue(switchId);
    // A failed count shows 0 positions in the question, and the removal is still offered.
    const int positions = count.exec() && count.next() ? count.value(0).toInt() : 0;
    count.finish(); // no read left open on the connection while the row is deleted
    const QString question
            = tr("Remove the switch \"%1\"?\nIts %2 positions and their peak-search parameters "
                 "are removed with it; sensors on them lose their place.")
                      .arg(row.value(QStringLiteral("name")).toString())
                      .arg(positions);
    // No is the default button, and any answer but Yes cancels.
    if (prompt->question(this, tr("Remove switch"), question, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // With OnFieldChange, removeRow deletes the database row at once.
    if (!switchModel->removeRow(current.row()))
        reportFailure(switchModel->lastError().text());
    switchModel->select();
    // After the removal no switch is current, so the position list is emptied and the finder
    // editor unbound.
    currentSwitch = -1;
    channelModel->setFilter(positionFilter(currentSwitch));
    channelModel->select();
    finderPrefs->setParamsId(-1);
    emit dataChanged();
}

void SwitchesConfiguration::onChannelsDataChanged()
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM channels WHERE fk_switch = ?"));
    // Counts the rows of the current switch, whose positions the list shows.
    query.addBindValue(currentSwitch);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return;
    }
    const int positions = query.next() ? query.value(0).toInt() : 0;
    // The count is written as channel_count, the column the switch table shows read-only.
    query.prepare(QStringLiteral("UPDATE switches SET channel_count = ? WHERE idswitch = ?"));
    query.addBindValue(positions);
    query.addBindValue(currentSwitch);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return;
    }
    // Reread so that the Channels column shows the new count.
    switchModel->select();
}

void SwitchesConfiguration::reportFailure(const QString &errorText)
{
    // Each failure goes to the category log without quotes and to logMessage with the widget's
    // tag.
    qCWarning(logSwitchesConfiguration).noquote() << errorText;
    emit logMessage(errorText + failureTag);
}
