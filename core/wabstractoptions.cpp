/*
 * Wires the options window's Ok and Cancel buttons to its virtual option hooks and its changed
 * signal, so a subclass only overrides the hooks.
 */
#include "core/wabstractoptions.h"

WAbstractOptions::WAbstractOptions(QWidget *parent)
    : QWidget(parent)
{
    buttonBox.setObjectName(QStringLiteral("buttonBox"));
    buttonBox.setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Slots run in connection order: Ok writes before it announces.
    connect(&buttonBox, &QDialogButtonBox::rejected, this, &WAbstractOptions::readOptions);
    connect(&buttonBox, &QDialogButtonBox::accepted, this, &WAbstractOptions::writeOptions);
    connect(&buttonBox, &QDialogButtonBox::accepted, this, &WAbstractOptions::changed);
}

WAbstractOptions::~WAbstractOptions() = default;

// Empty here: without an override, Ok only emits changed and Cancel does nothing.
void WAbstractOptions::readOptions() { }

void WAbstractOptions::writeOptions() { }
