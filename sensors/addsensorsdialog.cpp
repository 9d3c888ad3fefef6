/*
 * Dialog that fills four combos from SQL query models tied to one configuration version. Column 0
 * of each model is shown and column 1 holds the row's id. Choosing a switch reloads that switch's
 * channel list. The checkbox chooses between direct placement and placement behind a switch, and
 * updateOkButton re-checks the chosen placement after every load and every channel change.
 * updateOutput copies the widgets into the out* values that the caller reads.
 */
#include "addsensorsdialog.h"

#include "ui_addsensorsdialog.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>

namespace {

// Column 1 of the combo's current row: the chosen row's id.
QVariant chosenId(const QComboBox *combo)
{
    const int row = combo->currentIndex();
    // An empty list has current row -1 and yields an invalid id.
    return row < 0 ? QVariant() : combo->model()->index(row, 1).data();
}

} // namespace

addSensorsDialog::addSensorsDialog(QSqlDatabase database, QWidget *parent, int version)
    : QDialog(parent)
    , ui(std::make_unique<Ui::addSensorsDialog>())
    , database(database)
    , version(version)
    , intChannels(new QSqlQueryModel(this))
    , formulas(new QSqlQueryModel(this))
    , switches(new QSqlQueryModel(this))
    , switchChannels(new QSqlQueryModel(this))
{
    ui->setupUi(this);
    // Sets the enabled state before any list is loaded; OK starts disabled because every combo is
    // still empty.
    switchStateChanged();
    connect(ui->checkBox_isSwitch, &QCheckBox::stateChanged, this,
            &addSensorsDialog::switchStateChanged);
    // Only the two channel combos are wired here. A change of switch reaches updateOkButton
    // through onSwitchChanged and load.
    connect(ui->comboBox_intchannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &addSensorsDialog::updateOkButton);
    connect(ui->comboBox_swchannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &addSensorsDialog::updateOkButton);
    // Runs after the connects, so loading the channel lists already updates OK.
    setFields();
}

addSensorsDialog::~addSensorsDialog() = default;

void addSensorsDialog::setFields()
{
    load(intChannels, ui->comboBox_intchannel,
         QStringLiteral("SELECT number, idchannel FROM intchannels WHERE fk_device IN "
                        "(SELECT iddevice FROM devices WHERE fk_version = ?) ORDER BY idchannel"),
         {version});
    load(formulas, ui->comboBox_formula,
         QStringLiteral("SELECT name, idformula FROM formuls ORDER BY idformula"), {});
    // The position in this fixed list becomes outFinderAlgId, 0 to 4.
    ui->comboBox_finderalg->addItems(
            {tr("None"), tr("VarnexFBG"), tr("FBG"), tr("FBG_LOG"), tr("MMFBG2.7")});
    load(switches, ui->comboBox_switch,
         QStringLiteral("SELECT name, idswitch FROM switches WHERE fk_version = ? "
                        "ORDER BY idswitch"),
         {version});
    // Taken before the channel query so that it can be bound. Without any switch it is an invalid
    // QVariant.
    outSwitchId = chosenId(ui->comboBox_switch);
    load(switchChannels, ui->comboBox_swchannel,
         QStringLiteral("SELECT number, idchannel FROM channels WHERE fk_switch = ? "
                        "ORDER BY idchannel"),
         {outSwitchId});
    // Connected only after the first load, so the initial fill of the switch combo does not reload
    // the channels a second time.
    connect(ui->comboBox_switch, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &addSensorsDialog::onSwitchChanged);
    // Sets every out* value once, so they hold the initial choices even if the caller never
    // changes anything.
    updateOutput();
}

void addSensorsDialog::onSwitchChanged()
{
    outSwitchId = chosenId(ui->comboBox_switch);
    load(switchChannels, ui->comboBox_swchannel,
         QStringLiteral("SELECT number, idchannel FROM channels WHERE fk_switch = ? "
                        "ORDER BY idchannel"),
         {outSwitchId});
    // Picks the new switch's first channel; an empty list keeps no current item.
    ui->comboBox_swchannel->setCurrentIndex(0);
    // Refreshes all out* values, not only the switch ones.
    updateOutput();
}

void addSensorsDialog::switchStateChanged()
{
    const bool useSwitch = ui->checkBox_isSwitch->isChecked();
    // Switch placement enables the switch and switch-channel widgets and disables the direct
    // channel, and the reverse when unchecked.
    ui->label_6->setEnabled(useSwitch);
    ui->label_7->setEnabled(useSwitch);
    ui->comboBox_switch->setEnabled(useSwitch);
    ui->comboBox_swchannel->setEnabled(useSwitch);
    ui->label_2->setEnabled(!useSwitch);
    ui->comboBox_intchannel->setEnabled(!useSwitch);
    updateOkButton();
}

void addSensorsDialog::updateOutput()
{
    outIntChannelId = chosenId(ui->comboBox_intchannel);
    outFormulaId = chosenId(ui->comboBox_formula);
    outSwitchChannelId = chosenId(ui->comboBox_swchannel);
    outSwitchId = chosenId(ui->comboBox_switch);
    // A plain position in the fixed list, -1 when nothing is chosen.
    outFinderAlgId = ui->comboBox_finderalg->currentIndex();
    outWlWindow = ui->doubleSpinBox_wl_window->value();
    outErrorValue = ui->doubleSpinBox_error_value->value();
    outCount = ui->spinBox->value();
    outUseSwitch = ui->checkBox_isSwitch->isChecked();
}

void addSensorsDialog::load(QSqlQueryModel *model, QComboBox *combo, const QString &sql,
                            const QVariantList &values)
{
    // A list whose query fails stays empty.
    QSqlQuery query(database);
    // The model moves through the result by row position, which a forward-only query does not
    // allow.
    query.setForwardOnly(false);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    query.exec();
    model->setQuery(query);
    combo->setModel(model);
    // Column 0 holds the number or name shown; chosenId reads the id from column 1.
    combo->setModelColumn(0);
    // The list's rows just changed, so OK is judged again.
    updateOkButton();
}

void addSensorsDialog::updateOkButton()
{
    // Example: switch placement with a switch chosen but an empty channel list disables OK. The
    // formula plays no part.
    const bool placed = ui->checkBox_isSwitch->isChecked()
            ? ui->comboBox_switch->currentIndex() >= 0
                    && ui->comboBox_swchannel->currentIndex() >= 0
            : ui->comboBox_intchannel->currentIndex() >= 0;
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(placed);
}
