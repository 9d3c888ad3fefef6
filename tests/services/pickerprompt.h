#pragma once

#include "config/sensortreeitems.h"

#include "tests/app/scriptedprompt.h"

#include <QDialog>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>

// A scripted prompt that, before answering a picker, ticks the checkable
// tree items whose ids it was given, as an operator clicking them would.
class PickerPrompt : public ScriptedPrompt
{
public:
    QSet<int> tick;

    int exec(QDialog *dialog) override
    {
        if (auto *view = dialog->findChild<QTreeView *>()) {
            if (auto *model = qobject_cast<QStandardItemModel *>(view->model()))
                tickUnder(model->invisibleRootItem());
        }
        return ScriptedPrompt::exec(dialog);
    }

private:
    void tickUnder(QStandardItem *parent)
    {
        for (int row = 0; row < parent->rowCount(); ++row) {
            QStandardItem *item = parent->child(row);
            const auto *idItem = dynamic_cast<const IdItem *>(item);
            if (idItem && item->isCheckable() && tick.contains(idItem->id))
                item->setCheckState(Qt::Checked);
            tickUnder(item);
        }
    }
};
