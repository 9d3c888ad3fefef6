/*
 * Keeps a reference copy of the current-values tree: an eight-column QStandardItemModel shown in a
 * QTreeView, with a QLineEdit for the measurement time, all fed through the SensorsDataWidget
 * base. setChannelModel must run first, because it builds the channel rows and their
 * switch-channel children, and fills the channelItems and channels lists that treeDataTable looks
 * rows up in. treeDataTable then strips the sensor rows, files each record from getSensorsDefs
 * under its channel or switch channel, and hides rows left without children. Ticks reach it
 * through processSensorDefs only while refillEnabled is set.
 */
#pragma once

// The current-values tab's refill as first designed, step by step: every
// refill deletes every sensor row and creates it anew. The tests compare the
// tab's model with this one cell by cell; the benchmark runs both side by
// side. Channel rows go by channel number modulo 8, so both agree only on
// schemes of at most 8 channels whose records all have a row.

#include "app/sensordef.h"
#include "config/intchanneldef.h"
#include "views/sensorsdatawidget.h"

#include <QIcon>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

class LiteralCurrentData : public SensorsDataWidget
{
public:
    explicit LiteralCurrentData(QWidget *parent = nullptr)
        : SensorsDataWidget(parent)
    {
        // Registers the varnex resource collection so the ':/images/' icon paths below resolve.
        Q_INIT_RESOURCE(varnex);
        redIcon = QIcon(QStringLiteral(":/images/red_small.png"));
        greenIcon = QIcon(QStringLiteral(":/images/green_small.png"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&timeEdit);
        layout->addWidget(&view);
        // Eight columns: an empty first cell, then name, wavelength, value, units, power, width
        // and suppression, in the order treeDataTable appends them.
        model.setColumnCount(8);
        view.setModel(&model);
    }
    ~LiteralCurrentData() override { view.setModel(nullptr); }

    // While false, processSensorDefs does nothing and the rows keep what the last refill left.
    bool refillEnabled = false;
    QStandardItemModel model;
    QTreeView view;
    QLineEdit timeEdit;

    void processSensorDefs() override
    {
        if (refillEnabled)
            treeDataTable();
    }

    // Rebuilds every row and resets channelItems, whose positions treeDataTable treats as row
    // numbers.
    void setChannelModel(const ChannelsDefinition &scheme)
    {
        model.removeRows(0, model.rowCount());
        channelItems.clear();
        // An empty scheme yields eight plain rows numbered 0 to 7, the rows the modulo-8 filing
        // can reach.
        if (scheme.isEmpty()) {
            for (int k = 0; k < 8; ++k) {
                auto *item = new QStandardItem(QString::number(k));
                channelItems.append(item);
                model.appendRow(withEmptyCells(item));
            }
        } else {
            // Kept so treeDataTable can tell a switched channel from a plain one by its row.
            channels = scheme;
            for (const IntChannelDef &channel : scheme) {
                // Switched channels read 'number (switch name)', e.g. '1 (S1)'; plain ones show
                // just the number.
                const QString text = channel.switchId != 0
                        ? QStringLiteral("%1 (%2)").arg(channel.number).arg(channel.switchName)
                        : QStringLiteral("%1").arg(channel.number);
                auto *item = new QStandardItem(text);
                channelItems.append(item);
                // The row placed is channelItems.at(channel.number), which is the item just made
                // only when each channel's number equals its position counted from 0.
                model.appendRow(withEmptyCells(channelItems.at(channel.number)));
                if (channel.switchId == 0)
                    continue;
                // One child per switch channel, labelled 'channel.switch channel', e.g. '1.0';
                // sensor rows of switched channels go under these.
                for (const ChannelDef &switchChannel : channel.switchChannels) {
                    item->appendRow(
                            withEmptyCells(new QStandardItem(QStringLiteral("%1.%2")
                                                                     .arg(channel.number)
                                                                     .arg(switchChannel.number))));
                }
            }
        }
        view.setModel(&model);
        for (int i = 0; i < 8; ++i)
            view.resizeColumnToContents(i);
        view.expandAll();
    }

    void treeDataTable()
    {
        // Plain rows lose every child; switched rows keep their switch-channel children and lose
        // only the sensor rows under them, so the shape from setChannelModel survives each refill.
        for (QStandardItem *item : qAsConst(channelItems)) {
            if (channels.isEmpty()) {
                item->removeRows(0, item->rowCount());
            } else if (channels.at(item->row()).switchId != 0) {
                for (int j = 0; j < item->rowCount(); ++j)
                    item->child(j)->removeRows(0, item->child(j)->rowCount());
            } else {
                item->removeRows(0, item->rowCount());
            }
        }
        const SensorDefVector sensors = getSensorsDefs();
        // The time comes from the first record only; an empty vector leaves the previous text.
        if (!sensors.isEmpty())
            timeEdit.setText(sensors.first().measureTime.toString("hh:mm:ss dd.MM.yyyy"));
        for (const SensorDef &sensor : sensors) {
            // The null first cell leaves the channel column empty on sensor rows; the name sits in
            // column 1.
            QList<QStandardItem *> row{nullptr};
            // A wavelength equal to the record's errorValue gives a red icon, any other a green
            // one.
            auto *name = new QStandardItem(
                    sensor.wavelength == sensor.errorValue ? redIcon : greenIcon, sensor.name);
            row << name;
            row << rightAligned(QStringLiteral("%1").arg(sensor.wavelength, 0, 'f', 4));
            row << rightAligned(std::isnan(sensor.value)
                                        ? QStringLiteral("Датчик не найден!")
                                        : QStringLiteral("%1").arg(sensor.value, 0, 'f', 4));
            row << new QStandardItem(sensor.units);
            row << rightAligned(QStringLiteral("%1").arg(sensor.power, 0, 'f', 2));
            // Width is right minus left half wavelength, e.g. 1550.125 − 1550.0 prints 0.1250; '?'
            // unless both are set.
            if (sensor.leftHalfWavelength.isValid() && sensor.rightHalfWavelength.isValid()) {
                row << rightAligned(
                        QStringLiteral("%1").arg(sensor.rightHalfWavelength.toDouble()
                                                         - sensor.leftHalfWavelength.toDouble(),
                                                 0, 'f', 4));
            } else {
                row << rightAligned(QStringLiteral("?"));
            }
            // Peak minus the stronger lobe: peak −3 with lobes −20 and −18.5 gives −3 − (−18.5) =
            // 15.50. This cell keeps the default alignment.
            if (sensor.peakPower.isValid() && sensor.leftLobePower.isValid()
                && sensor.rightLobePower.isValid()) {
                const double lobe = std::max(sensor.rightLobePower.toDouble(),
                                             sensor.leftLobePower.toDouble());
                row << new QStandardItem(
                        QStringLiteral("%1").arg(sensor.peakPower.toDouble() - lobe, 0, 'f', 2));
            } else {
                row << new QStandardItem(QStringLiteral("?"));
            }
            // Rows are chosen by the channel number modulo 8, so channel 9 lands under row 1.
            QStandardItem *channel = channelItems.at(sensor.intChannelNumber % 8);
            QStandardItem *parent
                    = sensor.useSwitch ? channel->child(sensor.switchChannelNumber) : channel;
            parent->appendRow(row);
            // Overwrites the label with the bare number: '1 (S1)' reads '1' once a record is filed
            // under it.
            channel->setText(QString::number(sensor.intChannelNumber));
        }
        // A switched channel always has its switch-channel children and so stays shown; those
        // children are hidden while they hold no sensor.
        for (int i = 0; i < model.rowCount(); ++i) {
            QStandardItem *item = channelItems.at(i);
            view.setRowHidden(i, QModelIndex(), !item->hasChildren());
            if (!channels.isEmpty() && item->hasChildren() && channels.at(i).switchId != 0) {
                for (int j = 0; j < item->rowCount(); ++j)
                    view.setRowHidden(j, item->index(), !item->child(j)->hasChildren());
            }
        }
    }

private:
    // Pads a row to eight cells with nulls so every row spans all columns.
    static QList<QStandardItem *> withEmptyCells(QStandardItem *first)
    {
        QList<QStandardItem *> row{first};
        for (int i = 1; i < 8; ++i)
            row << nullptr;
        return row;
    }

    static QStandardItem *rightAligned(const QString &text)
    {
        auto *item = new QStandardItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return item;
    }

    // Top-level items in row order, so a row number indexes straight into this list.
    QList<QStandardItem *> channelItems;
    ChannelsDefinition channels;
    QIcon redIcon;
    QIcon greenIcon;
};
