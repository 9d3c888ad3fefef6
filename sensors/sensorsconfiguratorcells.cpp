// Cell editing of the sensor configurator: an edit spreads over the
// selected cells of its column and is submitted at once; relation columns
// find the key of the edited name or number per row. Also the hidden form's
// followers of the current row and the use-switch rule on saving.
#include "sensorsconfigurator.h"

#include "formula/formulaeditwidget.h"
#include "sensorscolortablemodel.h"
#include "ui_sensorsconfigurator.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

void SensorsConfigurator::editCells(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Taken first: making each cell current below clears the selection.
    const QModelIndexList cells = ui->tableViewSensors->selectionModel()->selectedIndexes();
    const QVariant value = topLeft.model() ? topLeft.data() : QVariant();
    const int column = topLeft.column();
    const int editedId = model->index(bottomRight.row(), idColumn).data().toInt();
    attachEditCells(false);

    const bool channel = column == channelColumn;
    const bool formula = column == formulaColumn;
    const bool relation
            = channel || formula || column == switchColumn || column == intChannelColumn;
    QVariant key;
    if (relation && !channel)
        key = lookUpKey(column, value.toString(), -1);
    for (const QModelIndex &cell : cells) {
        // Current, so the panes and the channel list are this row's.
        makeCurrent(cell.row(), cell.column());
        if (cell.column() != column)
            continue;
        if (!relation) {
            model->setData(cell, value.toString(), Qt::EditRole);
            continue;
        }
        if (channel) {
            const QVariant switchId = switchOfRow(cell.row());
            setChannelFilter(switchId);
            key = lookUpKey(column, value.toString(), switchId.isValid() ? switchId.toInt() : 0);
        }
        // A key outside the relation's current list is refused by the model.
        if (key.isValid())
            model->setData(cell, key.toString(), Qt::EditRole);
        if (formula)
            emit formulaEditor->formulChanged(key.isValid() ? key.toInt() : 0);
    }

    submitEdits();
    const int row = rowOfSensor(editedId);
    if (row >= 0)
        makeCurrent(row, bottomRight.column());
    ui->tableViewSensors->setFocus();
    attachEditCells(true);
}

void SensorsConfigurator::submitEdits()
{
    // One transaction, so a failed row leaves none of the edit stored.
    const bool own = db.transaction();
    if (model->submitAll()) {
        if (!own || db.commit()) {
            emit dataUpdated();
            return;
        }
    }
    const QString errorText
            = model->lastError().isValid() ? model->lastError().text() : db.lastError().text();
    if (own)
        db.rollback();
    reportError(errorText);
    // The cached values go; the table shows what is stored.
    model->select();
}

QVariant SensorsConfigurator::lookUpKey(int column, const QString &text, int switchId)
{
    // Numbers are whole numbers only; names are bound as they are.
    bool number = false;
    const int parsed = text.trimmed().toInt(&number);
    QSqlQuery query(db);
    if (column == intChannelColumn) {
        if (!number)
            return QVariant();
        query.prepare(QStringLiteral("SELECT idchannel FROM intchannels WHERE number = ? "
                                     "AND fk_device = ? ORDER BY idchannel"));
        query.addBindValue(parsed);
        query.addBindValue(deviceId);
    } else if (column == switchColumn) {
        query.prepare(QStringLiteral("SELECT idswitch FROM switches WHERE name = ? "
                                     "AND fk_device_id = ? ORDER BY idswitch"));
        query.addBindValue(text);
        query.addBindValue(deviceId);
    } else if (column == formulaColumn) {
        query.prepare(QStringLiteral("SELECT idformula FROM formuls WHERE name = ? "
                                     "ORDER BY idformula"));
        query.addBindValue(text);
    } else if (column == channelColumn) {
        if (!number)
            return QVariant();
        query.prepare(QStringLiteral("SELECT idchannel FROM channels WHERE number = ? "
                                     "AND fk_switch = ? ORDER BY idchannel"));
        query.addBindValue(parsed);
        query.addBindValue(switchId);
    } else {
        return QVariant();
    }
    if (!query.exec()) {
        reportError(query.lastError().text());
        return QVariant();
    }
    return query.next() ? query.value(0) : QVariant();
}

QVariant SensorsConfigurator::switchOfRow(int row)
{
    // The stored key: switch names need not be unique.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fk_switch FROM sensors WHERE idsensor = ?"));
    query.addBindValue(model->index(row, idColumn).data().toInt());
    if (!query.exec()) {
        reportError(query.lastError().text());
        return QVariant();
    }
    if (!query.next() || query.isNull(0))
        return QVariant();
    return query.value(0);
}

void SensorsConfigurator::setChannelFilter(const QVariant &switchId)
{
    QSqlTableModel *channels = relation(channelColumn);
    channels->setFilter(
            QStringLiteral("fk_switch = %1").arg(switchId.isValid() ? switchId.toInt() : -1));
    channels->select();
}

void SensorsConfigurator::onSwitchChanged(const QModelIndex &_idx)
{
    if (!_idx.isValid()) {
        setChannelFilter(-1);
        return;
    }
    const QSqlTableModel *switches = relation(switchColumn);
    setChannelFilter(switches->record(_idx.row()).value(QStringLiteral("idswitch")));
}

void SensorsConfigurator::onUpdateMappedWidgets(int _row)
{
    if (_row < 0 || _row >= model->rowCount()) {
        emit currentSensor(-1, QString());
        setChannelFilter(-1);
        return;
    }
    emit currentSensor(model->index(_row, idColumn).data().toInt(),
                       model->index(_row, nameColumn).data().toString());
    setChannelFilter(switchOfRow(_row));
    // The mapper leaves a combo on its last item when the cell is empty.
    const std::pair<int, QComboBox *> combos[] = {
            {switchColumn, ui->comboBoxSensorSwitch},
            {channelColumn, ui->comboBoxSensorChannel},
            {intChannelColumn, ui->comboBoxInterro},
            {formulaColumn, formulaCombo},
    };
    for (const auto &combo : combos) {
        if (combo.second && model->index(_row, combo.first).data().toString().isEmpty())
            combo.second->setCurrentIndex(-1);
    }
}

void SensorsConfigurator::onUseSwitchChanged(int)
{
    const bool useSwitch = ui->checkBoxUseSwitch->isChecked();
    ui->comboBoxInterro->setEnabled(!useSwitch);
    ui->comboBoxSensorSwitch->setEnabled(useSwitch);
    ui->comboBoxSensorChannel->setEnabled(useSwitch);
}

void SensorsConfigurator::onUpdateUseSwitch(int, QSqlRecord &_rec)
{
    const int useSwitch = _rec.indexOf(QStringLiteral("use_switch"));
    if (useSwitch < 0 || !_rec.isGenerated(useSwitch))
        return;
    // A sensor sits on an interrogator channel or on a switch position.
    const QStringList cleared = _rec.value(useSwitch).toInt() > 0
            ? QStringList{QStringLiteral("fk_intchannel")}
            : QStringList{QStringLiteral("fk_switch"), QStringLiteral("fk_channel")};
    for (const QString &name : cleared) {
        const int field = _rec.indexOf(name);
        if (field < 0)
            continue;
        _rec.setNull(field);
        _rec.setGenerated(field, true);
    }
}
