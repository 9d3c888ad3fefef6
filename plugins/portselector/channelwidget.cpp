/*
 * Builds one channel cell from its form and wires its two buttons, so that the radio button can
 * only be used while the check box is ticked. The check box sends a signal only for the operator's
 * own presses. makeCellPalette splits one table palette into two: the cells keep the base colour
 * and the table itself takes the window colour.
 */
#include "plugins/portselector/channelwidget.h"

#include "ui_channelwidget.h"

#include <QTableWidget>

ChannelWidget::ChannelWidget(int number, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ChannelWidget>())
{
    ui->setupUi(this);
    ui->label->setText(QString::number(number) + QLatin1Char(':'));
    // Starts disabled to match the unticked check box; the toggled connection below keeps the two
    // in step from then on.
    ui->radioButton->setEnabled(false);
    connect(ui->radioButton, &QRadioButton::clicked, this, &ChannelWidget::clicked);
    // setSelect changes the box without a release, so selectedManually follows the operator's
    // presses alone.
    connect(ui->checkBox, &QCheckBox::released, this, &ChannelWidget::selectedManually);
    connect(ui->checkBox, &QCheckBox::toggled, ui->radioButton, &QRadioButton::setEnabled);
}

ChannelWidget::~ChannelWidget() = default;

void ChannelWidget::setIcon(const QIcon &icon)
{
    ui->radioButton->setIcon(icon);
}

void ChannelWidget::setPalette(const QPalette &palette)
{
    ui->radioButton->setPalette(palette);
    ui->checkBox->setPalette(palette);
}

void ChannelWidget::setCheck(bool on)
{
    ui->radioButton->setChecked(on);
}

bool ChannelWidget::isChecked() const
{
    return ui->radioButton->isChecked();
}

void ChannelWidget::setSelect(bool on)
{
    ui->checkBox->setChecked(on);
}

bool ChannelWidget::isSelected() const
{
    return ui->checkBox->isChecked();
}

QRadioButton *ChannelWidget::radioButton() const
{
    return ui->radioButton;
}

QCheckBox *ChannelWidget::checkBox() const
{
    return ui->checkBox;
}

QPalette makeCellPalette(QTableWidget *table)
{
    // Each Base brush is rebuilt as a solid brush of its own colour, so any pattern or gradient
    // the style set is dropped.
    QPalette cells = table->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        cells.setBrush(group, QPalette::Base, QBrush(cells.color(QPalette::Base)));
    QPalette background = cells;
    // For example, with a white base and a grey window, the table paints grey while the returned
    // palette keeps the cells white.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        background.setBrush(group, QPalette::Base, QBrush(cells.color(QPalette::Window)));
    table->setPalette(background);
    return cells;
}
