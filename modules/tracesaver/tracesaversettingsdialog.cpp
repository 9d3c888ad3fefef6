#include "modules/tracesaver/tracesaversettingsdialog.h"

#include "app/userprompt.h"
#include "modules/tracesaver/tracesaver.h"
#include "views/tracefiles.h"

#include "ui_tracesaversettingsdialog.h"

#include <QDir>
#include <QPushButton>

TraceSaverSettingsDialog::TraceSaverSettingsDialog(QWidget *parent, UserPrompt *prompt)
    : QDialog(parent)
    , ui(new Ui_TraceSaverSettingsDialog)
    , prompt(prompt)
{
    ui->setupUi(this);
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &TraceSaverSettingsDialog::onApply);
    connect(ui->toolButtonSelectDir, &QToolButton::clicked, this,
            &TraceSaverSettingsDialog::onSelectDir);
    connect(ui->checkBoxAddTitle, &QCheckBox::clicked, ui->checkBoxQuoted, &QWidget::setEnabled);
}

TraceSaverSettingsDialog::~TraceSaverSettingsDialog()
{
    delete ui;
}

void TraceSaverSettingsDialog::showEvent(QShowEvent *event)
{
    ui->lineEditDirectory->setText(
            TraceSaverKeys::value(TraceSaverKeys::directory, QStringLiteral(".")).toString());
    ui->lineEditDelimiter->setText(
            TraceSaverKeys::value(TraceSaverKeys::delimiter, QStringLiteral(";")).toString());
    ui->spinBoxSkipRate->setValue(TraceSaverKeys::value(TraceSaverKeys::skipRate, 1).toInt());
    ui->checkBoxAddTitle->setChecked(
            TraceSaverKeys::value(TraceSaverKeys::addTitle, true).toBool());
    ui->checkBoxQuoted->setChecked(TraceSaverKeys::value(TraceSaverKeys::quoted, false).toBool());
    if (TraceSaverKeys::value(TraceSaverKeys::binFormat, false).toBool())
        ui->binRadio->setChecked(true);
    else
        ui->csvRadio->setChecked(true);
    QDialog::showEvent(event);
}

void TraceSaverSettingsDialog::accept()
{
    if (onApply())
        QDialog::accept();
}

bool TraceSaverSettingsDialog::onApply()
{
    // Without a delimiter the recorded CSV cells run together and no reader
    // can split them again; checked first, so a refusal creates nothing.
    if (ui->lineEditDelimiter->text().isEmpty()) {
        SpectrumFiles::promptOr(prompt).critical(this, tr("Error"),
                                                 tr("The delimiter must not be empty."),
                                                 QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    // Relative texts, the empty one included, are taken from the current
    // directory.
    const QString path = QDir(ui->lineEditDirectory->text()).absolutePath();
    if (!QDir().mkpath(path)) {
        SpectrumFiles::promptOr(prompt).critical(this, tr("Error"),
                                                 tr("Unable to create directory %1").arg(path),
                                                 QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    ui->lineEditDirectory->setText(path);

    TraceSaverKeys::setValue(TraceSaverKeys::directory, ui->lineEditDirectory->text());
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, ui->lineEditDelimiter->text());
    TraceSaverKeys::setValue(TraceSaverKeys::skipRate, ui->spinBoxSkipRate->value());
    TraceSaverKeys::setValue(TraceSaverKeys::addTitle, ui->checkBoxAddTitle->isChecked());
    TraceSaverKeys::setValue(TraceSaverKeys::quoted, ui->checkBoxQuoted->isChecked());
    TraceSaverKeys::setValue(TraceSaverKeys::binFormat, ui->binRadio->isChecked());
    emit settingsSaved();
    return true;
}

void TraceSaverSettingsDialog::onSelectDir()
{
    const QString chosen = SpectrumFiles::promptOr(prompt).getExistingDirectory(
            this, tr("Select where to save the trace"), ui->lineEditDirectory->text());
    if (!chosen.isEmpty())
        ui->lineEditDirectory->setText(chosen);
}
