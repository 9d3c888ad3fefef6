#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class SensorsImportWebSocketOptionsDialog;
}

// Asks what an import of the interrogator's sensor table does with the
// version's sensors: delete them first, keep them (merge), or keep them and
// skip the records already stored (skip duplicates). Delete is checked at
// start. GUI thread only.
class SensorsImportWebSocketOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SensorsImportWebSocketOptionsDialog(QWidget *parent = nullptr);
    ~SensorsImportWebSocketOptionsDialog() override;

    bool isDelete() const;
    bool isFullMerge() const;
    bool isMerge() const; // merge, skipping duplicates

private:
    std::unique_ptr<Ui::SensorsImportWebSocketOptionsDialog> ui;
};
