/*
 * Creates the Ferulo saver as a threaded optional module, but only when showFerulo is set. It
 * hands the module's settings dialog the window's prompt and switches the module on or off from
 * its stored run flag. Acquisition start and stop and configuration version changes then reach
 * both the module and its dialog, and its status reports go through the shared module-row
 * handling.
 */
#include "app/mainwindow.h"
#include "app/mainwindowmodules.h"
#include "config/configurationmanager.h"
#include "modules/ferulosaver/ferulosaver.h"
#include "modules/ferulosaver/ferulosaversettingsdialog.h"

void MainWindow::setUpFeruloSaver()
{
    if (!showFerulo)
        return;
    feruloSaverModule = initModule<FeruloSaver, FeruloSaverSettingsDialog, true>(
            moduleInitData(ModuleRow::FeruloSaver, &MainWindow::onFeruloSaverStatusChanged));
    // The cast holds because initModule was instantiated with FeruloSaverSettingsDialog for this
    // descriptor.
    auto *dialog = static_cast<FeruloSaverSettingsDialog *>(feruloSaverModule.settingsDialog);
    dialog->setUserPrompt(prompt);
    // Checks the toggle from the stored run flag; the toggle's direct connection then calls
    // setWorking at once.
    feruloSaverModule.start();

    // Direct: the module's own thread is occupied by its loop, so these run
    // in the GUI thread under the module's mutex.
    FeruloSaver *module = feruloSaverModule.module;
    connect(this, &MainWindow::acquisitionStarted, module, &FeruloSaver::onStartAcquisition,
            Qt::DirectConnection);
    connect(this, &MainWindow::acquisitionStopped, module, &FeruloSaver::onStopAcquisition,
            Qt::DirectConnection);
    connect(configurationManager, &ConfigurationManager::versionChanged, module,
            &FeruloSaver::setVersion, Qt::DirectConnection);
    connect(configurationManager, &ConfigurationManager::versionChanged, dialog,
            &FeruloSaverSettingsDialog::setVersion);
    connect(dialog, &FeruloSaverSettingsDialog::logMessage, this, &MainWindow::onLogMessage);
    connect(dialog, &FeruloSaverSettingsDialog::errorMessage, this, &MainWindow::onErrorMessage);
}

void MainWindow::onFeruloSaverStatusChanged(MODULE_STATUS status)
{
    applyModuleStatus(ModuleRow::FeruloSaver, feruloSaverModule, status);
}
