/*
 * Exposes which of the form's three import choices is checked. Each getter reads its radio button
 * at the moment it is called, and nothing is stored.
 */
#include "sensorsimportwebsocketoptionsdialog.h"

#include "ui_sensorsimportwebsocketoptionsdialog.h"

SensorsImportWebSocketOptionsDialog::SensorsImportWebSocketOptionsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SensorsImportWebSocketOptionsDialog>())
{
    ui->setupUi(this);
}

SensorsImportWebSocketOptionsDialog::~SensorsImportWebSocketOptionsDialog() = default;

bool SensorsImportWebSocketOptionsDialog::isDelete() const
{
    return ui->radioButton_delete->isChecked();
}

bool SensorsImportWebSocketOptionsDialog::isFullMerge() const
{
    return ui->radioButton_full_merge->isChecked();
}

bool SensorsImportWebSocketOptionsDialog::isMerge() const
{
    return ui->radioButton_merge->isChecked();
}
