/*
 * Builds the sensitivity dialog: a 0..100 slider linked both ways to a spin box, and a Done
 * button. Done emits the settings derived from the slider, then accepts the dialog.
 */
#include "autoscan/autoscansettingsdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

AutoscanSettingsDialog::AutoscanSettingsDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    const QString help = tr("If the sensitivity is low, autoscan finds few peaks, but all of them "
                            "are well-tried ones. Otherwise, it finds more less reliable peaks");
    auto *label = new QLabel(tr("Set the sensitivity of the autoscan:"), this);
    label->setWordWrap(true);
    slider = new QSlider(Qt::Horizontal, this);
    label->setBuddy(slider);
    slider->setRange(0, 100);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(10);
    slider->setSingleStep(1);
    auto *spinBox = new QSpinBox(this);
    // The spin box range is copied from the slider, so neither link can clamp a value the other
    // allows.
    spinBox->setRange(slider->minimum(), slider->maximum());
    spinBox->setSingleStep(1);
    for (QWidget *widget : {static_cast<QWidget *>(slider), static_cast<QWidget *>(spinBox)}) {
        widget->setToolTip(help);
        widget->setStatusTip(help);
        widget->setWhatsThis(help);
    }
    auto *done = new QPushButton(tr("Done"), this);
    done->setDefault(true);

    // The two connections form a loop. setValue emits only on an actual change, so each echo ends
    // after one round.
    connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    // This is set after connecting so that the spin box shows 60 too; set earlier, the spin box
    // would stay at 0.
    slider->setValue(defaultSensitivity);
    connect(done, &QPushButton::clicked, this, &AutoscanSettingsDialog::onDone);

    auto *values = new QHBoxLayout;
    values->addWidget(slider);
    values->addWidget(spinBox);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(values);
    layout->addWidget(done);
    setWindowTitle(tr("Sensors Autoscan"));
}

AutoscanInputSettings AutoscanSettingsDialog::getSettings() const
{
    AutoscanInputSettings settings;
    // A sensitivity of 60 gives (100 - 60) / 100 = 0.4, the struct's default; 100 gives 0 and 0
    // gives 1.
    settings.threshold = double(100 - slider->value()) / 100.0;
    return settings;
}

void AutoscanSettingsDialog::onDone()
{
    // The settings are emitted before accept(), so receivers get them before the dialog's accepted
    // and finished signals.
    emit acceptedSettings(getSettings());
    accept();
}
