#pragma once

#include "app/sensordef.h"

#include <QByteArray>
#include <QVector>
#include <QWidget>

#include <memory>

class QTableWidgetItem;

namespace Ui {
class SensorsExportWebSocketTab;
}

// One interrogator channel's page of the export dialog: the channel's active
// sensors, largest bottom first, each with a check box; at most 16 can be
// checked (the other boxes lock while 16 are). Packs the checked ones, in
// table order, into the channel's block of the write command. The values
// packed are read back from the table's texts (4 decimals). GUI thread only.
class SensorsExportWebSocketTab : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        IdColumn,
        ExportColumn,
        NameColumn,
        SerialColumn,
        BottomColumn,
        TopColumn,
        WindowColumn,
        ColumnCount
    };

    explicit SensorsExportWebSocketTab(QWidget *parent = nullptr);
    ~SensorsExportWebSocketTab() override;

    void FillTable(QVector<SensorDef> sensors);
    // The channel block: the checked sensors numbered from 1, the rest zero.
    QByteArray getSensorsFromTab();
    // Counts the checked rows into the label and locks or unlocks the others.
    void recount(QTableWidgetItem *item);
    // Gives (on) or takes (off) the check box of every unchecked row.
    void toggleCheckBoxes(bool on);

private:
    int checkedRows() const;

    std::unique_ptr<Ui::SensorsExportWebSocketTab> ui;
    bool checkBoxesEnabled = true; // false while 16 are checked
};
