#pragma once

// The sensor configurator as its tests and benchmark drive it: hosted by a
// plain main window whose tool bar holds one anchor action and whose menu
// is empty, asked through a scripted prompt that can fill the batch dialog
// before answering it.

#include "sensors/sensorsconfigurator.h"
#include "tests/app/scriptedprompt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>

#include <functional>
#include <memory>

// Fills the dialog it is asked to run, then answers as scripted.
class DialogPrompt : public ScriptedPrompt
{
public:
    std::function<void(QDialog *)> fill;

    int exec(QDialog *dialog) override
    {
        if (fill)
            fill(dialog);
        return ScriptedPrompt::exec(dialog);
    }
};

// The batch dialog's choices; a negative index keeps the dialog's own.
struct BatchChoice
{
    int count = 1;
    bool useSwitch = false;
    int intChannelRow = 0;
    int formulaRow = 0;
    int finderAlg = 2;
    double wlWindow = 2.5; // nm
    double errorValue = 77.0;
    int switchRow = 0;
    int switchChannelRow = 0;
};

inline void fillBatchDialog(QDialog *dialog, const BatchChoice &choice)
{
    dialog->findChild<QSpinBox *>(QStringLiteral("spinBox"))->setValue(choice.count);
    dialog->findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"))
            ->setChecked(choice.useSwitch);
    dialog->findChild<QComboBox *>(QStringLiteral("comboBox_intchannel"))
            ->setCurrentIndex(choice.intChannelRow);
    dialog->findChild<QComboBox *>(QStringLiteral("comboBox_formula"))
            ->setCurrentIndex(choice.formulaRow);
    dialog->findChild<QComboBox *>(QStringLiteral("comboBox_finderalg"))
            ->setCurrentIndex(choice.finderAlg);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_wl_window"))
            ->setValue(choice.wlWindow);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_error_value"))
            ->setValue(choice.errorValue);
    dialog->findChild<QComboBox *>(QStringLiteral("comboBox_switch"))
            ->setCurrentIndex(choice.switchRow);
    dialog->findChild<QComboBox *>(QStringLiteral("comboBox_swchannel"))
            ->setCurrentIndex(choice.switchChannelRow);
}

// Needs the default connection open. The editor goes before the host.
struct ConfiguratorHost
{
    ConfiguratorHost()
    {
        toolBar = window.addToolBar(QStringLiteral("main"));
        anchor = toolBar->addAction(QStringLiteral("Quit"));
        anchor->setObjectName(QStringLiteral("anchor"));
        menu = window.menuBar()->addMenu(QStringLiteral("Action"));
        editor = std::make_unique<SensorsConfigurator>(&window, toolBar, menu, &prompt);
        window.setCentralWidget(editor.get());
        table = editor->findChild<QTableView *>(QStringLiteral("tableViewSensors"));
    }
    ~ConfiguratorHost() { editor.reset(); }

    QAbstractItemModel *model() const { return table->model(); }
    // The model's column of a `sensors` column.
    int column(const QString &name) const
    {
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->headerData(c, Qt::Horizontal, Qt::EditRole).toString() == name)
                return c;
        }
        return -1;
    }
    int rowOf(int sensorId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (model()->index(row, 0).data().toInt() == sensorId)
                return row;
        }
        return -1;
    }

    QMainWindow window;
    QToolBar *toolBar = nullptr;
    QAction *anchor = nullptr;
    QMenu *menu = nullptr;
    DialogPrompt prompt;
    std::unique_ptr<SensorsConfigurator> editor;
    QTableView *table = nullptr;
};
