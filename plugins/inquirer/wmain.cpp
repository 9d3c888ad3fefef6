/*
 * Shows each reported read rate in the label at two decimals, as "12.50 fps".
 */
#include "plugins/inquirer/wmain.h"

WMain::WMain(QWidget *parent)
    : WAbstractMain(parent)
{
    setupUi(this);
}

WMain::~WMain() = default;

void WMain::updateFPS(double val)
{
    fpslabel->setText(tr("%1 fps").arg(val, 0, 'f', 2));
}
