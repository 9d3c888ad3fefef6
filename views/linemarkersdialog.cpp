/*
 * Shows a LineMarkersModel in a table that selects one whole row at a time, with a combo-box
 * editor for orientation and a colour-dialog editor for colour. The Apply button is re-emitted as
 * applied(), while setLineMarkers and lineMarkers copy the list into and out of the model. The add
 * and delete tool buttons append a row at the end and remove the selected row.
 */
#include "views/linemarkersdialog.h"

#include "ui_linemarkersdialog.h"
#include "views/linemarkerorientationdelegate.h"
#include "views/linemarkersmodel.h"
#include "views/markercolordelegate.h"

#include <QPushButton>

LineMarkersDialog::LineMarkersDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LineMarkersDialog)
{
    ui->setupUi(this);
    model = new LineMarkersModel(this);
    // Re-emitted as applied() so that the owner can read lineMarkers() at that point.
    connect(ui->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &LineMarkersDialog::applied);

    QTableView *table = ui->tableViewMarkers;
    table->setModel(model);
    // Columns fit their contents, and the last (label) column takes the remaining width.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setItemDelegateForColumn(LineMarkersModel::OrientationColumn,
                                    new LineMarkerOrientationDelegate(this));
    table->setItemDelegateForColumn(LineMarkersModel::ColorColumn, new MarkerColorDelegate(this));

    connect(ui->toolButtonAdd, &QToolButton::clicked, this, &LineMarkersDialog::onButtonAddPushed);
    connect(ui->toolButtonDel, &QToolButton::clicked, this, &LineMarkersDialog::onButtonDelPushed);
}

LineMarkersDialog::~LineMarkersDialog()
{
    delete ui;
}

void LineMarkersDialog::setLineMarkers(const QVector<LineMarker> &markers)
{
    model->setLineMarkers(markers);
}

QVector<LineMarker> LineMarkersDialog::lineMarkers() const
{
    return model->lineMarkers();
}

void LineMarkersDialog::onButtonAddPushed()
{
    // The new row goes at the end and is then selected whole, so that Delete pressed right after
    // removes it.
    const int row = model->rowCount();
    model->insertRows(row, 1);
    QItemSelectionModel *selection = ui->tableViewMarkers->selectionModel();
    selection->clearSelection();
    selection->select(
            QItemSelection(model->index(row, 0), model->index(row, model->columnCount() - 1)),
            QItemSelectionModel::Select);
}

void LineMarkersDialog::onButtonDelPushed()
{
    QItemSelectionModel *selection = ui->tableViewMarkers->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    // With nothing selected, nothing is removed.
    if (rows.isEmpty())
        return;
    // Single selection leaves at most one row selected, and only that row is removed.
    model->removeRows(rows.first().row(), 1);
    selection->clearSelection();
}
