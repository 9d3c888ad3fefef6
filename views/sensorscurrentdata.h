#pragma once

#include "app/configsensor.h"
#include "config/intchanneldef.h"
#include "views/sensorsdatawidget.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QVector>

#include <memory>

class DataTableView;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class Ui_SensorsCurrentData;

// The current-values tab: the time of the newest measurement and a tree of
// interrogator channels and switch channels with their sensors' values,
// refilled from the newest vector on the draw tick while refilling is
// enabled (the main window enables it while the tab is current during an
// acquisition). Channel rows without sensors are hidden. While the rows stay
// the same from one vector to the next, the cells are rewritten in place.
// GUI thread only, except the inherited input slot.
class SensorsCurrentData : public SensorsDataWidget
{
    Q_OBJECT

public:
    static constexpr int columnCount = 8;

    explicit SensorsCurrentData(QWidget *parent = nullptr);
    ~SensorsCurrentData() override;

    bool isRefillEnabled() const { return refillEnabled; }
    void setRefillEnabled(bool enabled) { refillEnabled = enabled; }
    QStandardItemModel *dataModel() const { return model.get(); }
    QTreeView *treeView() const;
    DataTableView *dataTable() const { return table; }
    void resizeTableWidget();

signals:
    void logMessage(QString);
    void errorMessage(QString);
    void finished();

public slots:
    void clear();
    void restart(const QDateTime &);
    void setConfigurationSensors(ConfigurationSensors sensors);
    void setChannelModel(ChannelsDefinition channels);
    void treeDataTable();
    void testDataTable();
    void processSensorDefs() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QStandardItem *parentRow(const SensorDef &sensor) const;
    bool hasSwitch(int row) const;
    void rebuildSensorRows(const SensorDefVector &sensors);
    void rewriteSensorRows(const SensorDefVector &sensors);
    void writeSensorCells(QStandardItem *parent, int row, const SensorDef &sensor);
    void updateVisibility();

    bool refillEnabled = false;
    std::unique_ptr<QStandardItemModel> model;
    QList<QStandardItem *> channelItems; // row k: interrogator channel k
    QIcon redIcon;
    QIcon greenIcon;
    Ui_SensorsCurrentData *ui;
    DataTableView *table; // child of the tab, in the hidden scroll area
    ChannelsDefinition channels; // the last non-empty scheme
    // The 8 rows of an empty scheme, where a channel number goes modulo 8.
    bool defaultRows = false;
    // The parent of each record's row at the last rebuild (null: no row),
    // and the record's row under it; valid while no scheme replaced them.
    QVector<QStandardItem *> lastParents;
    QVector<int> lastRows;
    bool layoutValid = false;
    bool skipLogged = false; // once per scheme
};
