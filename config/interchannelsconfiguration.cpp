/*
 * Edits the `intchannels` rows of one interrogator in a table and shows the selected channel's
 * peak-search parameters in an embedded SensorFinderPreferences. setDeviceId sets the device and
 * type that filtering, adding and the number check use. Cell edits are written field by field
 * after a channel-number check. Adding and deleting run in a transaction together with the
 * channel's `finder_params` row. Cell changes recount the channels into `devices.channelsnumber`,
 * and errors go out tagged through logMessage.
 */
#include "config/interchannelsconfiguration.h"

#include "app/userprompt.h"
#include "config/rowreader.h"
#include "config/sensorfinderpreferences.h"
#include "ui_interchannelsconfiguration.h"

#include <QHeaderView>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <functional>
#include <limits>

namespace {
Q_LOGGING_CATEGORY(logInterChannelsConfiguration, "InterChannelsConfiguration")

const char interChannelsTag[] = " [Interrogator Channels Configuration]";

// Channel numbers start at 0; the loaders read them as int.
constexpr IntRange channelNumberRange{0, std::numeric_limits<int>::max()};

// The channel list's model: an edited channel number passes the owner's
// check before it is written, and a failed write is reported.
class ChannelsModel : public QSqlRelationalTableModel
{
public:
    using QSqlRelationalTableModel::QSqlRelationalTableModel;

    // Set by the owner before any edit; false refuses the edit before anything is written.
    std::function<bool(int row, const QVariant &value)> acceptNumber;
    // Gets the database error text of a failed write; the row is then reverted to its stored
    // values.
    std::function<void(const QString &error)> writeFailed;

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only a changed value in the number column is checked, so confirming the shown number
        // again is let through without a query.
        if (role == Qt::EditRole && index.column() == fieldIndex(QStringLiteral("number"))
            && value != data(index, role) && !acceptNumber(index.row(), value))
            return false;
        if (QSqlRelationalTableModel::setData(index, value, role))
            return true;
        // The base can return false without a database error; only a write that left an error is
        // reported and reverted.
        if (lastError().isValid()) {
            writeFailed(lastError().text());
            revertRow(index.row());
        }
        return false;
    }
};

// Runs a one-value query with positional binds and returns the first column of the first row as an
// int: 0 when exec fails (with *ok false) or when no row comes back.
int scalar(const QString &sql, const QVariantList &values, bool *ok)
{
    QSqlQuery query;
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    *ok = query.exec();
    return *ok && query.next() ? query.value(0).toInt() : 0;
}
} // namespace

InterChannelsConfiguration::InterChannelsConfiguration(QWidget *parent, UserPrompt *prompt)
    : QWidget(parent)
    , ui(new Ui::InterChannelsConfiguration)
    , prompt(prompt)
{
    // Without a caller's prompt an owned QtUserPrompt is made, so `prompt` is never null after
    // this point.
    if (!this->prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        this->prompt = ownPrompt.get();
    }
    ui->setupUi(this);

    finder = new SensorFinderPreferences;
    // The finder is created without a parent; the container's layout reparents it into this form.
    ui->widgetSensorFinderPreferences->layout()->addWidget(finder);
    connect(finder, &SensorFinderPreferences::errorMessage, this,
            &InterChannelsConfiguration::errorMessage);
    connect(finder, &SensorFinderPreferences::logMessage, this,
            &InterChannelsConfiguration::logMessage);

    auto *channels = new ChannelsModel(this);
    channels->acceptNumber
            = [this](int row, const QVariant &value) { return acceptNumber(row, value); };
    channels->writeFailed = [this](const QString &error) { report(error); };
    model = channels;
    model->setTable(QStringLiteral("intchannels"));
    // Each accepted cell edit is written at once, which is why the number check sits in setData
    // rather than in a save step.
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    const int number = model->fieldIndex(QStringLiteral("number"));
    model->setSort(number, Qt::AscendingOrder);
    model->setHeaderData(number, Qt::Horizontal, tr("Number"));

    QTableView *view = ui->tableViewInterChannels;
    view->setModel(model);
    for (const char *hidden : {"fk_device", "fk_param", "idchannel"})
        view->hideColumn(model->fieldIndex(QLatin1String(hidden)));
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();

    connect(view, &QTableView::clicked, this, &InterChannelsConfiguration::setCurrentChannel);
    // Slots run in connection order, so this widget's dataChanged goes out before onDataChanged
    // rewrites channelsnumber.
    connect(model, &QAbstractItemModel::dataChanged, this,
            &InterChannelsConfiguration::dataChanged);
    connect(model, &QAbstractItemModel::dataChanged, this,
            &InterChannelsConfiguration::onDataChanged);
}

InterChannelsConfiguration::~InterChannelsConfiguration() = default;

void InterChannelsConfiguration::setDeviceId(int deviceId, int deviceType)
{
    device = deviceId;
    type = deviceType;
    // The shown parameters belonged to the previous device's channel.
    finder->setParamsId(-1);
    finder->setDeviceType(deviceType);
    // The id is an int formatted into the filter, so the text needs no quoting.
    model->setFilter(QStringLiteral("fk_device = %1").arg(deviceId));
    model->select();
    emit dataChanged();
}

void InterChannelsConfiguration::setDeviceType(int deviceType)
{
    finder->setDeviceType(deviceType);
}

void InterChannelsConfiguration::setCurrentChannel(QModelIndex index)
{
    if (!index.isValid())
        return;
    const QModelIndex param = model->index(index.row(), model->fieldIndex("fk_param"));
    // A NULL fk_param shows no parameters, the same as a cleared selection.
    finder->setParamsId(param.data().isNull() ? -1 : param.data().toInt());
}

// Creates the parameter row first, because the new channel references it; a rollback at any later
// step also undoes that row.
void InterChannelsConfiguration::on_pushButtonAddInterChannel_clicked()
{
    if (device < 0)
        return;
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        report(db.lastError().text());
        return;
    }
    const int param = finder->newParams(type);
    // A negative id ends the add with nothing written.
    if (param < 0) {
        db.rollback();
        return;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "INSERT INTO intchannels (number, fk_device, fk_param) VALUES (?, ?, ?)"));
    query.addBindValue(-1); // the operator types the number into the list
    query.addBindValue(device);
    query.addBindValue(param);
    if (!query.exec()) {
        report(query.lastError().text());
        db.rollback();
        return;
    }
    const int channelId = query.lastInsertId().toInt();
    query.finish();
    if (!db.commit()) {
        report(db.lastError().text());
        // The transaction is rolled back after a failed commit as well.
        db.rollback();
        return;
    }

    // select() resets the view, and the list is sorted by number with the new row's -1 near the
    // top, so the row is found by its id and selected again with its parameters.
    model->select();
    const int idColumn = model->fieldIndex(QStringLiteral("idchannel"));
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, model->fieldIndex(QStringLiteral("number")));
        if (model->index(row, idColumn).data().toInt() != channelId)
            continue;
        ui->tableViewInterChannels->setCurrentIndex(index);
        setCurrentChannel(index);
        ui->tableViewInterChannels->selectRow(row);
        break;
    }
    emit dataChanged();
}

void InterChannelsConfiguration::on_pushButtonDeleteInterChannel_clicked()
{
    const QModelIndex current = ui->tableViewInterChannels->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    // Id, number and parameter are read before the question, from the row that is current when the
    // button is pressed.
    const int channelId = model->index(row, model->fieldIndex("idchannel")).data().toInt();
    const int number = model->index(row, model->fieldIndex("number")).data().toInt();
    const QVariant param = model->index(row, model->fieldIndex("fk_param")).data();
    if (prompt->question(this, tr("Remove channel"), removalQuestion(channelId, number))
        != QMessageBox::Yes)
        return;

    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        report(db.lastError().text());
        return;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM intchannels WHERE idchannel = ?"));
    query.addBindValue(channelId);
    bool ok = query.exec();
    // A NULL fk_param means the channel has no parameter row to delete.
    if (ok && !param.isNull()) {
        query.prepare(QStringLiteral("DELETE FROM finder_params WHERE idparam = ?"));
        query.addBindValue(param.toInt());
        ok = query.exec();
    }
    if (!ok) {
        report(query.lastError().text());
        db.rollback();
        return;
    }
    query.finish();
    if (!db.commit()) {
        report(db.lastError().text());
        db.rollback();
        return;
    }
    // The shown parameter row was just deleted, so the finder is cleared before the list reloads.
    finder->setParamsId(-1);
    model->select();
    emit dataChanged();
}

// Builds the confirmation text: one line per switch on the channel, plus a sensor count covering
// sensors on the channel itself or on any of its switches. For example, channel 2 with switch "S1"
// and 3 sensors gives three lines. A failed query only leaves its part out.
QString InterChannelsConfiguration::removalQuestion(int channelId, int number) const
{
    QString text = tr("Remove channel %1 with its peak-search parameters?").arg(number);
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT name FROM switches WHERE fk_intchannel = ?"));
    query.addBindValue(channelId);
    if (query.exec()) {
        while (query.next())
            text += tr("\nThe optical switch \"%1\" on it goes too, with its positions.")
                            .arg(query.value(0).toString());
    }
    bool ok = false; // without the count the question still names the switch
    const int sensors
            = scalar(QStringLiteral("SELECT COUNT(*) FROM sensors WHERE fk_intchannel = ? "
                                    "OR fk_switch IN (SELECT idswitch FROM switches "
                                    "WHERE fk_intchannel = ?)"),
                     {channelId, channelId}, &ok);
    if (sensors > 0)
        text += tr("\n%n sensor(s) on it lose their place.", nullptr, sensors);
    return text;
}

bool InterChannelsConfiguration::acceptNumber(int row, const QVariant &value)
{
    // Checked as a 64-bit integer: a text such as "4294967296" converts to
    // an int as 0, which would pass for a free channel number and be stored
    // as typed. An emptied cell is no number either.
    const bool empty = value.isNull() || value.toString().trimmed().isEmpty();
    qint64 checked = -1;
    const bool isNumber = !empty && RowReader::toInteger(value, channelNumberRange, checked);
    // When isNumber holds, checked lies within 0 to the int maximum, so the cast keeps its value.
    const int number = int(checked);
    if (!isNumber) {
        prompt->warning(
                this, tr("Channel number"),
                tr("A channel number starts at 0; \"%1\" is refused.").arg(value.toString()));
        return false;
    }
    const int channelId = model->index(row, model->fieldIndex("idchannel")).data().toInt();
    bool ok = false;
    // The row's own id is excluded, so only other channels of the device count. For example, with
    // numbers 0 and 1 in use, changing 1 to 0 finds one use and is refused.
    const int used = scalar(QStringLiteral("SELECT COUNT(*) FROM intchannels WHERE fk_device = ? "
                                           "AND number = ? AND idchannel <> ?"),
                            {device, number, channelId}, &ok);
    // An unreadable count refuses the edit rather than risk a duplicate number.
    if (!ok) {
        report(tr("The channel numbers could not be read"));
        return false;
    }
    if (used > 0) {
        prompt->warning(this, tr("Channel number"),
                        tr("Channel %1 is already used on this interrogator.").arg(number));
        return false;
    }
    return true;
}

// Runs on the model's cell changes; if the count query fails, channelsnumber is left unchanged.
void InterChannelsConfiguration::onDataChanged()
{
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT COUNT (*) FROM intchannels WHERE fk_device = ?"));
    query.addBindValue(device);
    if (!query.exec()) {
        report(query.lastError().text());
        return;
    }
    const int count = query.next() ? query.value(0).toInt() : 0;
    query.prepare(QStringLiteral("UPDATE devices SET channelsnumber = ? WHERE iddevice = ?"));
    query.addBindValue(count);
    query.addBindValue(device);
    if (!query.exec())
        report(query.lastError().text());
}

// Errors go out through logMessage, not errorMessage, after a warning on this file's logging
// category.
void InterChannelsConfiguration::report(const QString &error)
{
    const QString text = error + QLatin1String(interChannelsTag);
    qCWarning(logInterChannelsConfiguration).noquote() << text;
    emit logMessage(text);
}
