#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

// One row of the table. Deleted through the base.
class TableDataItem
{
public:
    TableDataItem(TableDataItem *parent, const QString &name, int id)
        : parent(parent)
        , name(name)
        , id(id)
    { }
    virtual ~TableDataItem() = default;

    TableDataItem *parent; // the owning channel row; null for the root
    QString name;
    int id; // 0 for the root, else the channel, switch, switch channel or sensor id
};

// The root, a channel, a switch or a switch channel; owns its children.
class TableChannelItem : public TableDataItem
{
public:
    using TableDataItem::TableDataItem;
    ~TableChannelItem() override;

    QList<TableDataItem *> children;
};

// A sensor: its name and seven value texts.
class TableSensorItem : public TableDataItem
{
public:
    TableSensorItem(TableDataItem *parent, const QString &name, int id, const QStringList &values)
        : TableDataItem(parent, name, id)
        , values(values)
    { }

    QStringList values;
};

// A table of current sensor values painted row by row, without an item
// view: a "Device" row with the column titles, then channel, switch and
// switch-channel rows with their sensors below. Nothing here asks for a
// repaint. GUI thread only.
class DataTableView : public QWidget
{
    Q_OBJECT

public:
    explicit DataTableView(QWidget *parent = nullptr);
    ~DataTableView() override;

    void clear();
    int needHeight();
    void addSensorsData(const SensorDef &sensor);
    TableSensorItem *addSensorItem(TableChannelItem *parent, const QString &name,
                                   const SensorDef &sensor);
    QString getInterrogatorChannelNumber(int intChannelId) const;
    QPair<QString, QString> getSwitchAndChannelNames(int switchId, int switchChannelId) const;
    QString getSensorName(int sensorId) const;

    TableChannelItem *rootItem() const { return root; }
    int lineHeightPx() const { return lineHeight; }
    int valueColumnWidthPx() const { return valueColumnWidth; }
    int nameColumnRightPx() const { return nameColumnRight; }

signals:
    void logMessage(QString);
    void errorMessage(QString);

public slots:
    void setConfigurationSensors(ConfigurationSensors sensors);
    void setPaintFont(QFont font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void resizeCellSizes();
    void drawTableLine(TableDataItem *item, int position, QPainter &painter, int x, int &y);
    void countLinesHeight(TableDataItem *item, int &height);
    void drawSensorLine(TableSensorItem *item, int position, QPainter &painter, int x, int &y);
    void drawChannelLine(TableChannelItem *item, QPainter &painter, int x, int &y);

    TableChannelItem *root;
    ConfigurationSensors configSensors;
    // Pixels, from the paint font at every paint.
    int valueColumnWidth = 0;
    int lineHeight = 0;
    int indent = 0;
    int nameColumnRight = 0;
    QFont paintFont;
    QColor backgroundColor;
    QColor channelFillColor;
    QColor titleColor;
    QColor separatorColor;
    QColor evenFillColor;
    QColor evenNameColor;
    QColor oddFillColor;
    QColor oddNameColor;
    QColor valueTextColor;
};
