/*
 * Keeps the marker list as a QVector and exposes it as an editable four-column table. Colour
 * travels only through the background role, which MarkerColorDelegate reads and writes.
 * setLineMarkers and clearLineMarkers replace the whole list inside begin/end row signals.
 * insertRows and removeRows edit the list in place for the dialog's add and delete buttons.
 */
#include "views/linemarkersmodel.h"

#include "views/colornames.h"

#include <QLocale>

LineMarkersModel::LineMarkersModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

LineMarkersModel::~LineMarkersModel() = default;

int LineMarkersModel::rowCount(const QModelIndex &) const
{
    return markers.size();
}

int LineMarkersModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant LineMarkersModel::data(const QModelIndex &index, int role) const
{
    // The index must name an existing row; it is not checked here.
    const LineMarker &marker = markers.at(index.row());
    // Returned as a QColor so that the view paints the cell with it and the colour delegate can
    // read it back.
    if (role == Qt::BackgroundRole && index.column() == ColorColumn)
        return marker.color;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    // Example: 1550.123456789 shows as 1550.12 but is edited as 1550.123456789.
    case ValueColumn:
        // The shortest text that reads back as the same double.
        return role == Qt::DisplayRole
                ? QString::number(marker.value, 'g', 6)
                : QString::number(marker.value, 'g', QLocale::FloatingPointShortest);
    case OrientationColumn:
        // The translated names match the orientation delegate's combo entries, so its
        // setEditorData finds the current one.
        return marker.orientation == LineMarker::Horizontal ? tr("Horizontal") : tr("Vertical");
    case ColorColumn:
        // Empty text, so that only the background colour shows in the cell.
        return QString();
    case LabelColumn:
        return marker.label;
    default:
        return QVariant();
    }
}

bool LineMarkersModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    LineMarker &marker = markers[index.row()];
    // Orientation arrives as 0 or 1 from the orientation delegate.
    if (role == Qt::EditRole) {
        // A text that is no number stores 0; the colour column takes no edit text.
        if (index.column() == ValueColumn)
            marker.value = value.toDouble();
        else if (index.column() == OrientationColumn)
            marker.orientation = value.toInt();
        else if (index.column() == LabelColumn)
            marker.label = value.toString();
    } else if (role == Qt::BackgroundRole && index.column() == ColorColumn) {
        marker.color = value.value<QColor>();
    } else {
        // Any other role changes nothing and sends no signal, yet still reports success.
        return true;
    }
    // The whole row is reported, columns 0 to 3.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

QVariant LineMarkersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ValueColumn:
        return tr("Value");
    case OrientationColumn:
        return tr("Orientation");
    case ColorColumn:
        return tr("Color");
    case LabelColumn:
        return tr("Label");
    default:
        return QVariant();
    }
}

bool LineMarkersModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // Example: insertRows(2, 1) announces rows 2 to 2 and fills them with default markers of
    // palette entry 2.
    beginInsertRows(parent, row, row + count - 1);
    LineMarker marker;
    marker.color = ColorNames::colorOf(row);
    markers.insert(row, count, marker);
    endInsertRows();
    return true;
}

bool LineMarkersModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // count must be at least 1 and the rows must exist; the dialog removes one row at a time.
    beginRemoveRows(parent, row, row + count - 1);
    markers.remove(row, count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags LineMarkersModel::flags(const QModelIndex &index) const
{
    // Every column, the colour one included, is editable, so each can open its delegate.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

void LineMarkersModel::setLineMarkers(const QVector<LineMarker> &_markers)
{
    // Views see the old rows removed before the new ones arrive.
    clearLineMarkers();
    // An empty list stops here, since a range of 0 to -1 cannot be announced.
    if (_markers.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, _markers.size() - 1);
    markers = _markers;
    endInsertRows();
}

QVector<LineMarker> LineMarkersModel::lineMarkers() const
{
    return markers;
}

void LineMarkersModel::clearLineMarkers()
{
    // Same guard: beginRemoveRows needs at least one row.
    if (markers.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, markers.size() - 1);
    markers.clear();
    endRemoveRows();
}
