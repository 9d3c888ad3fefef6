/*
 * Edits the track recorder's settings group in AppSettings through `shown`, which is bound to that
 * group. loadFields reads each key into the widgets at every showing and after every store, then
 * hands `shown` the values as fieldValues reads them back. fieldValues turns the widgets into one
 * set of key and value pairs, with the span joined into milliseconds. Both OK (accept) and Apply
 * (onAccept) go through store, which checks the prefix before any save; only OK closes. Every box
 * and the directory chooser go through SpectrumFiles::promptOr(prompt).
 */
#include "modules/tracksaver/tracksaversettingsdialog.h"

#include "app/userprompt.h"
#include "modules/tracksaver/tracksaver.h"
#include "views/tracefiles.h"

#include "ui_tracksaversettingsdialog.h"

#include <QPushButton>

namespace {

// Convert between the stored span in milliseconds and the hours, minutes and seconds boxes.
constexpr qint64 msPerHour = 3600000;
constexpr qint64 msPerMinute = 60000;
constexpr qint64 msPerSecond = 1000;

} // namespace

// Bound to the same group name TrackSaver restores from, so the dialog reads and writes the
// recorder's own keys.
TrackSaverSettingsDialog::TrackSaverSettingsDialog(QWidget *parent, UserPrompt *prompt)
    : QDialog(parent)
    , ui(new Ui_TrackSaverSettingsDialog)
    , prompt(prompt)
    , shown(QLatin1String(TrackSaverKeys::group))
{
    ui->setupUi(this);
    // OK stores through accept() and closes once stored; Apply only stores.
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &TrackSaverSettingsDialog::onAccept);
    connect(ui->toolButtonSelectDir, &QToolButton::clicked, this,
            &TrackSaverSettingsDialog::onSelectDir);
    connect(ui->checkBoxRestart, &QCheckBox::stateChanged, this,
            &TrackSaverSettingsDialog::onRestartChanged);
    connect(ui->spinBoxSkipRate, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TrackSaverSettingsDialog::onSkipRateChanged);
    // Run once here so the span boxes' enabled state and the skip-rate tip fit the fields before
    // any signal has fired.
    onRestartChanged();
    onSkipRateChanged();
}

TrackSaverSettingsDialog::~TrackSaverSettingsDialog()
{
    delete ui;
}

void TrackSaverSettingsDialog::setUserPrompt(UserPrompt *userPrompt)
{
    prompt = userPrompt;
}

void TrackSaverSettingsDialog::showEvent(QShowEvent *event)
{
    // Reloading at every showing drops edits left from a cancelled showing: the dialog always
    // opens on what is stored.
    loadFields();
    QDialog::showEvent(event);
}

void TrackSaverSettingsDialog::loadFields()
{
    using namespace TrackSaverKeys;
    const auto read = [this](const char *key, const QVariant &defaultValue) {
        return shown.read(QLatin1String(key), defaultValue);
    };
    // The dialog's own default directory is ".", the recorder's "./".
    ui->lineEditDirectory->setText(read(directory, QStringLiteral(".")).toString());
    ui->lineEditSuffix->setText(read(suffix, QStringLiteral("track_from_")).toString());
    ui->lineEditDelimiter->setText(read(delimiter, QStringLiteral(";")).toString());
    ui->checkBoxSaveWavelen->setChecked(read(saveWavelength, true).toBool());
    ui->checkBoxSavePower->setChecked(read(savePower, true).toBool());
    ui->checkBoxSaveValue->setChecked(read(saveValue, true).toBool());
    ui->checkBoxSaveAdditional->setChecked(read(saveAdditional, false).toBool());
    ui->spinBoxSkipRate->setValue(read(skipRate, 1).toInt());
    // Whole hours, then the rest as minutes and seconds; a span past the
    // hours box's range shows at its bound.
    const qint64 ms = read(timeInterval, msPerHour).toLongLong();
    // Example: 5430000 ms gives 5430 s, 1 hour, 1830 % 3600 / 60 = 30 minutes and 30 seconds.
    // Minutes and seconds come from the remainder even when the hours are clamped.
    const qint64 seconds = ms / msPerSecond;
    const qint64 hours = qBound<qint64>(0, ms / msPerHour, ui->spinBoxRestartHours->maximum());
    ui->spinBoxRestartHours->setValue(int(hours));
    ui->spinBoxRestartMinutes->setValue(int(seconds % 3600 / 60));
    ui->spinBoxRestartSeconds->setValue(int(seconds % 60));
    ui->checkBoxRestart->setChecked(read(useTimeInterval, false).toBool());
    // Called directly because stateChanged and valueChanged fire only when a value actually
    // changes.
    onRestartChanged();
    onSkipRateChanged();
    shown.setShown(fieldValues());
}

// The spin box ints are multiplied by qint64 constants, so the sum is computed in 64 bits; 1 h 30
// min 0 s gives 5400000.
AppSettingsValues TrackSaverSettingsDialog::fieldValues() const
{
    using namespace TrackSaverKeys;
    // Stored whether or not spans are on, so the span is kept for later.
    const qint64 ms = ui->spinBoxRestartHours->value() * msPerHour
            + ui->spinBoxRestartMinutes->value() * msPerMinute
            + ui->spinBoxRestartSeconds->value() * msPerSecond;
    return {{QLatin1String(directory), ui->lineEditDirectory->text()},
            {QLatin1String(suffix), ui->lineEditSuffix->text()},
            {QLatin1String(delimiter), ui->lineEditDelimiter->text()},
            {QLatin1String(saveWavelength), ui->checkBoxSaveWavelen->isChecked()},
            {QLatin1String(savePower), ui->checkBoxSavePower->isChecked()},
            {QLatin1String(saveAdditional), ui->checkBoxSaveAdditional->isChecked()},
            {QLatin1String(saveValue), ui->checkBoxSaveValue->isChecked()},
            {QLatin1String(skipRate), ui->spinBoxSkipRate->value()},
            {QLatin1String(timeInterval), ms},
            {QLatin1String(useTimeInterval), ui->checkBoxRestart->isChecked()}};
}

bool TrackSaverSettingsDialog::prefixAcceptable()
{
    // The same rule TrackSaver::restoreSettings applies, so a prefix stored here is the one the
    // recorder keeps.
    if (TrackSettings::isPlainNamePart(ui->lineEditSuffix->text()))
        return true;
    SpectrumFiles::promptOr(prompt).critical(
            this, tr("Error"),
            tr("The file prefix must be a plain file name: no path separator (/ or \\), no "
               "control character, not \".\" or \"..\"."),
            QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

void TrackSaverSettingsDialog::accept()
{
    // Stored before closing, so a refusal or a failed save leaves the
    // dialog open.
    if (!store())
        return;
    QDialog::accept();
    // Emitted only after a successful store and after closing; onAccept emits it too but leaves
    // the dialog open.
    emit settingsSaved();
}

// Apply's slot; the dialog stays open whether or not the store succeeds.
void TrackSaverSettingsDialog::onAccept()
{
    if (store())
        emit settingsSaved();
}

bool TrackSaverSettingsDialog::store()
{
    // Checked before any save, so a refused prefix writes no key at all.
    if (!prefixAcceptable())
        return false;
    if (!shown.saveOrTell(fieldValues(), this, SpectrumFiles::promptOr(prompt)))
        return false;
    // Shows what the file now holds, another writer's value included.
    loadFields();
    return true;
}

void TrackSaverSettingsDialog::onSelectDir()
{
    const QString chosen = SpectrumFiles::promptOr(prompt).getExistingDirectory(
            this, tr("Select where to save the track"), ui->lineEditDirectory->text());
    // An empty result, as from a cancelled chooser, keeps the directory already typed.
    if (!chosen.isEmpty())
        ui->lineEditDirectory->setText(chosen);
}

// The boxes only take input while spans are on; fieldValues stores their values either way.
void TrackSaverSettingsDialog::onRestartChanged()
{
    const bool on = ui->checkBoxRestart->isChecked();
    ui->spinBoxRestartHours->setEnabled(on);
    ui->spinBoxRestartMinutes->setEnabled(on);
    ui->spinBoxRestartSeconds->setEnabled(on);
}

void TrackSaverSettingsDialog::onSkipRateChanged()
{
    // Rebuilt on every change of the value and set as the tool, status and What's This text alike.
    const QString tip = tr("Save every %1th portion of data").arg(ui->spinBoxSkipRate->value());
    ui->spinBoxSkipRate->setToolTip(tip);
    ui->spinBoxSkipRate->setStatusTip(tip);
    ui->spinBoxSkipRate->setWhatsThis(tip);
}
