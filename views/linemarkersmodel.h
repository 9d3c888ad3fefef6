#pragma once

#include "views/linemarker.h"

#include <QAbstractTableModel>
#include <QVector>

// The marker dialog's table: row r is marker r; columns value, orientation,
// colour (shown as the cell's background) and label. The display role shows
// the value with 6 significant digits; the edit role gives it in full, so an
// unchanged edit keeps the marker where it was. GUI thread only.
class LineMarkersModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ValueColumn, OrientationColumn, ColorColumn, LabelColumn, ColumnCount };

    explicit LineMarkersModel(QObject *parent = nullptr);
    ~LineMarkersModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // New markers take the palette entry of the first inserted row.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setLineMarkers(const QVector<LineMarker> &markers);
    QVector<LineMarker> lineMarkers() const;
    void clearLineMarkers();

private:
    QVector<LineMarker> markers;
};
