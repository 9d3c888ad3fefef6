#pragma once

#include "views/linemarker.h"

#include <QDialog>
#include <QVector>

class LineMarkersModel;

namespace Ui {
class LineMarkersDialog;
}

// Modeless editor of the curve view's marker list. The owner loads the list
// before showing it and takes it back on accepted() (OK) and applied()
// (Apply); Cancel hands nothing back.
class LineMarkersDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LineMarkersDialog(QWidget *parent = nullptr);
    ~LineMarkersDialog() override;

    void setLineMarkers(const QVector<LineMarker> &markers);
    QVector<LineMarker> lineMarkers() const;

public slots:
    void onButtonAddPushed();
    void onButtonDelPushed();

signals:
    void applied();

private:
    Ui::LineMarkersDialog *ui;
    LineMarkersModel *model;
};
