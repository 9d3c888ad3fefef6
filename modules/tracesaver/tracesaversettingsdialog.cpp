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
    , shown(QLatin1String(TraceSaverKeys::group))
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
    loadFields();
    QDialog::showEvent(event);
}

void TraceSaverSettingsDialog::loadFields()
{
    using namespace TraceSaverKeys;
    const auto read = [this](const char *key, const QVariant &defaultValue) {
        return shown.read(QLatin1String(key), defaultValue);
    };
    ui->lineEditDirectory->setText(read(directory, QStringLiteral(".")).toString());
    ui->lineEditDelimiter->setText(read(delimiter, QStringLiteral(";")).toString());
    ui->spinBoxSkipRate->setValue(read(skipRate, 1).toInt());
    ui->checkBoxAddTitle->setChecked(read(addTitle, true).toBool());
    ui->checkBoxQuoted->setChecked(read(quoted, false).toBool());
    if (read(binFormat, false).toBool())
        ui->binRadio->setChecked(true);
    else
        ui->csvRadio->setChecked(true);
    shown.setShown(fieldValues());
}

AppSettingsValues TraceSaverSettingsDialog::fieldValues() const
{
    using namespace TraceSaverKeys;
    return {{QLatin1String(directory), ui->lineEditDirectory->text()},
            {QLatin1String(delimiter), ui->lineEditDelimiter->text()},
            {QLatin1String(skipRate), ui->spinBoxSkipRate->value()},
            {QLatin1String(addTitle), ui->checkBoxAddTitle->isChecked()},
            {QLatin1String(quoted), ui->checkBoxQuoted->isChecked()},
            {QLatin1String(binFormat), ui->binRadio->isChecked()}};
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
    // The file gets the absolute path, but the field counts as changed only
    // when its text did: a folder left as shown never lands over one another
    // writer stored since. A failed save leaves the text as edited.
    const QHash<QString, QVariant> storedAs{{QLatin1String(TraceSaverKeys::directory), path}};
    if (!shown.saveOrTell(fieldValues(), this, SpectrumFiles::promptOr(prompt), storedAs))
        return false;
    // Shows what the file now holds, the absolute path or another writer's
    // value.
    loadFields();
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
