#pragma once

// The optional modules' set-up, for the code that creates modules: include
// after mainwindow.h. A module class derives from VarnModule and has a
// setWorking(bool) slot; a threaded one also has mainLoop() (its worker
// loop, run when the thread starts), a finished() signal that ends the loop's
// thread, and abort(), callable from the GUI thread, that makes mainLoop
// return. A settings dialog class derives from QDialog, takes the parent in
// its constructor (and the window's prompt for its boxes after it, where it
// shows any) and has a settingsSaved() signal.

#include "app/mainwindow.h"
#include "app/messagepanefeed.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QStatusBar>
#include <QThread>

#include <type_traits>

template<class Module, class Dialog, bool threaded>
MainWindow::ModuleDescriptor<Module> MainWindow::initModule(const ModuleInitData &data)
{
    static_assert(std::is_base_of<VarnModule, Module>::value, "modules derive from VarnModule");
    static_assert(std::is_base_of<QDialog, Dialog>::value, "settings dialogs derive from QDialog");
    // Module messages cross from worker threads queued, by type name.
    qRegisterMetaType<USR_LOG_LEVEL>("USR_LOG_LEVEL");
    qRegisterMetaType<MODULE_STATUS>("MODULE_STATUS");

    ModuleDescriptor<Module> descriptor;
    auto *module = new Module();
    Dialog *dialog = nullptr;
    if constexpr (std::is_constructible<Dialog, QWidget *, UserPrompt *>::value)
        dialog = new Dialog(this, prompt);
    else
        dialog = new Dialog(this);
    descriptor.module = module;
    descriptor.settingsDialog = dialog;
    descriptor.statusLabel = new QLabel(data.statusText, this);

    // A worker's lines wait in the pane feed's bounded queue, not in Qt's.
    paneFeed->connectSender(module, &VarnModule::userLogMessage);
    module->restoreSettings();

    // Connected before the worker starts, whose loop may report at once; its
    // signals arrive queued, once the descriptor below is complete.
    connect(module, &VarnModule::statusChanged, this, data.statusSlot);
    if constexpr (threaded) {
        auto *worker = new QThread(this);
        descriptor.thread = worker;
        module->moveToThread(worker);
        connect(worker, &QThread::started, module, &Module::mainLoop);
        connect(module, &Module::finished, worker, &QThread::quit, Qt::DirectConnection);
        worker->start();
    }

    QAction *toggle = data.toggleAction;
    const std::tuple<QString, QString> texts(data.startText, data.stopText);
    connect(toggle, &QAction::toggled, module, &Module::setWorking, Qt::DirectConnection);
    descriptor.updateToolTip
            = [toggle, texts](bool checked) { setActionToolTip(checked, toggle, texts); };
    connect(toggle, &QAction::toggled, toggle, descriptor.updateToolTip, Qt::DirectConnection);
    connect(data.settingsAction, &QAction::triggered, dialog, &QDialog::show);
    connect(dialog, &Dialog::settingsSaved, module, &Module::restoreSettings, Qt::DirectConnection);

    descriptor.statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->insertPermanentWidget(0, descriptor.statusLabel, 0);

    const bool runFlag = data.runFlag;
    descriptor.start = [toggle, runFlag] { toggle->setChecked(runFlag); };
    toggle->setEnabled(true);
    data.settingsAction->setEnabled(true);

    QThread *thread = descriptor.thread;
    moduleShutdowns.emplace_back([thread, module] {
        if constexpr (threaded) {
            if (!stopModuleThread(thread, module->metaObject()->className(),
                                  [module] { module->abort(); })) {
                // Deleted by its thread when that ends, if ever.
                module->deleteLater();
                return;
            }
        } else {
            Q_UNUSED(thread);
        }
        delete module;
    });
    return descriptor;
}
