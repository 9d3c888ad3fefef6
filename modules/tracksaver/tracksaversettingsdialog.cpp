#include "modules/tracksaver/tracksaversettingsdialog.h"

#include "app/userprompt.h"
#include "modules/tracksaver/tracksaver.h"
#include "views/tracefiles.h"

#include "ui_tracksaversettingsdialog.h"

#include <QPushButton>

namespace {

constexpr qint64 msPerHour = 3600000;
constexpr qint64 msPerMinute = 60000;
constexpr qint64 msPerSecond = 1000;

} // namespace

TrackSaverSettingsDialog::TrackSaverSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_TrackSaverSettingsDialog)
{
    ui->setupUi(this);
    // OK closes first (the form's accept), then stores; Apply only stores.
    connect(this, &QDialog::accepted, this, &TrackSaverSettingsDialog::onAccept);
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &TrackSaverSettingsDialog::onAccept);
    connect(ui->toolButtonSelectDir, &QToolButton::clicked, this,
            &TrackSaverSettingsDialog::onSelectDir);
    connect(ui->checkBoxRestart, &QCheckBox::stateChanged, this,
            &TrackSaverSettingsDialog::onRestartChanged);
    connect(ui->spinBoxSkipRate, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TrackSaverSettingsDialog::onSkipRateChanged);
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
    using namespace TrackSaverKeys;
    // The dialog's own default directory is ".", the recorder's "./".
    ui->lineEditDirectory->setText(value(directory, QStringLiteral(".")).toString());
    ui->lineEditSuffix->setText(value(suffix, QStringLiteral("track_from_")).toString());
    ui->lineEditDelimiter->setText(value(delimiter, QStringLiteral(";")).toString());
    ui->checkBoxSaveWavelen->setChecked(value(saveWavelength, true).toBool());
    ui->checkBoxSavePower->setChecked(value(savePower, true).toBool());
    ui->checkBoxSaveValue->setChecked(value(saveValue, true).toBool());
    ui->checkBoxSaveAdditional->setChecked(value(saveAdditional, false).toBool());
    ui->spinBoxSkipRate->setValue(value(skipRate, 1).toInt());
    // Whole hours, then the rest as minutes and seconds; a span past the
    // hours box's range shows at its bound.
    const qint64 ms = value(timeInterval, msPerHour).toLongLong();
    const qint64 seconds = ms / msPerSecond;
    const qint64 hours = qBound<qint64>(0, ms / msPerHour, ui->spinBoxRestartHours->maximum());
    ui->spinBoxRestartHours->setValue(int(hours));
    ui->spinBoxRestartMinutes->setValue(int(seconds % 3600 / 60));
    ui->spinBoxRestartSeconds->setValue(int(seconds % 60));
    ui->checkBoxRestart->setChecked(value(useTimeInterval, false).toBool());
    onRestartChanged();
    onSkipRateChanged();
    QDialog::showEvent(event);
}

bool TrackSaverSettingsDialog::prefixAcceptable()
{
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
    // Checked before closing, so a refused prefix leaves the dialog open.
    if (prefixAcceptable())
        QDialog::accept();
}

void TrackSaverSettingsDialog::onAccept()
{
    using namespace TrackSaverKeys;
    if (!prefixAcceptable())
        return;
    setValue(directory, ui->lineEditDirectory->text());
    setValue(suffix, ui->lineEditSuffix->text());
    setValue(delimiter, ui->lineEditDelimiter->text());
    setValue(saveWavelength, ui->checkBoxSaveWavelen->isChecked());
    setValue(savePower, ui->checkBoxSavePower->isChecked());
    setValue(saveAdditional, ui->checkBoxSaveAdditional->isChecked());
    setValue(saveValue, ui->checkBoxSaveValue->isChecked());
    setValue(skipRate, ui->spinBoxSkipRate->value());
    // Stored whether or not spans are on, so the span is kept for later.
    const qint64 ms = ui->spinBoxRestartHours->value() * msPerHour
            + ui->spinBoxRestartMinutes->value() * msPerMinute
            + ui->spinBoxRestartSeconds->value() * msPerSecond;
    setValue(timeInterval, ms);
    setValue(useTimeInterval, ui->checkBoxRestart->isChecked());
    emit settingsSaved();
}

void TrackSaverSettingsDialog::onSelectDir()
{
    const QString chosen = SpectrumFiles::promptOr(prompt).getExistingDirectory(
            this, tr("Select where to save the track"), ui->lineEditDirectory->text());
    if (!chosen.isEmpty())
        ui->lineEditDirectory->setText(chosen);
}

void TrackSaverSettingsDialog::onRestartChanged()
{
    const bool on = ui->checkBoxRestart->isChecked();
    ui->spinBoxRestartHours->setEnabled(on);
    ui->spinBoxRestartMinutes->setEnabled(on);
    ui->spinBoxRestartSeconds->setEnabled(on);
}

void TrackSaverSettingsDialog::onSkipRateChanged()
{
    const QString tip = tr("Save every %1th portion of data").arg(ui->spinBoxSkipRate->value());
    ui->spinBoxSkipRate->setToolTip(tip);
    ui->spinBoxSkipRate->setStatusTip(tip);
    ui->spinBoxSkipRate->setWhatsThis(tip);
}
