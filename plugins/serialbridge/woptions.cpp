/*
 * Options page for a serial module. The constructor fills each combo with fixed choices.
 * readOptions copies an option table into the widgets, and writeOptions stores the widgets back
 * under the same eight keys. Both methods use the module's table when setModule has given one;
 * otherwise they use the table `options` points to. With neither, readOptions shows the values of
 * an empty table and writeOptions stores nothing.
 */
#include "plugins/serialbridge/woptions.h"

#include "core/zomifound.h"
#include "ui_woptions.h"

namespace {

// Index of the item whose text is exactly `text`, -1 when none is.
int exactIndex(const QComboBox *box, const QString &text)
{
    // A -1 result, passed on to setCurrentIndex, leaves the box with no current item.
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

} // namespace

WOptions::WOptions(QWidget *parent)
    : WAbstractOptions(parent)
    , ui(std::make_unique<Ui::WOptions>())
{
    ui->setupUi(this);
    // Rates past 115200 are offered although the port layer refuses them: a
    // stored choice then leaves the port as it was.
    ui->cbbaud->addItems({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600",
                          "115200", "230400", "460800", "921600"});
    ui->cbdatabits->addItems({"8", "7"});
    // Parity is stored as a position in this list, so reordering it changes what every stored
    // value means.
    ui->cbparity->addItems({"None", "Odd", "Even"});
    ui->cbstopbits->addItems({"1", "2"});
    // Handshake is also stored by position, as parity is.
    ui->cbhandshake->addItems({"None", "XON/XOFF", "Hardware"});
}

WOptions::~WOptions() = default;

void WOptions::setModule(ZoMIFound *owner)
{
    // Once set, the module's table takes precedence over `options` in both readOptions and
    // writeOptions.
    module = owner;
}

void WOptions::readOptions()
{
    // Stays empty when neither source exists, so every key reads as invalid: unchecked, timeout 0,
    // no device, no current rate.
    ModuleOptions table;
    if (module)
        table = module->withOptions([](ModuleOptions &options) { return options; });
    else if (options)
        table = *options;
    // Keeps the low 8 bits, so a missing key gives 0 and a stored 255 stays 255.
    const auto byte = [&](const char *key) { return quint8(table.value(key).toUInt()); };
    ui->cbautoconn->setChecked(table.value("autoconnect").toBool());
    ui->sbtimeout->setValue(table.value("timeout").toInt());
    ui->cbdev->setEditText(table.value("devname").toString());
    // The rate is matched as text: a stored "250000" is not listed and leaves the box empty.
    ui->cbbaud->setCurrentIndex(exactIndex(ui->cbbaud, table.value("baudrate").toString()));
    ui->cbdatabits->setCurrentIndex(exactIndex(ui->cbdatabits, QString::number(byte("databits"))));
    // Example: 255, written when no parity was chosen, is not below the count of 3, so the box
    // shows no choice.
    ui->cbparity->setCurrentIndex(byte("parity") < ui->cbparity->count() ? byte("parity") : -1);
    ui->cbstopbits->setCurrentIndex(exactIndex(ui->cbstopbits, QString::number(byte("stopbits"))));
    ui->cbhandshake->setCurrentIndex(
            byte("handshake") < ui->cbhandshake->count() ? byte("handshake") : -1);
}

// Rate as text, parity and handshake as indices, data and stop bits as the
// numbers shown; a box without a current item writes 255 (index) or 0 (text).
void WOptions::writeOptions()
{
    const bool autoconnect = ui->cbautoconn->isChecked();
    const int timeout = ui->sbtimeout->value();
    const QString devname = ui->cbdev->currentText();
    const QString baudrate = ui->cbbaud->currentText();
    // Empty text converts to 0, so a box with no current item writes 0.
    const int databits = ui->cbdatabits->currentText().toInt() & 0xff;
    // An index of -1 masks to 255, which readOptions turns back into no current item.
    const int parity = ui->cbparity->currentIndex() & 0xff;
    const int stopbits = ui->cbstopbits->currentText().toInt() & 0xff;
    const int handshake = ui->cbhandshake->currentIndex() & 0xff;
    // The same eight keys that readOptions reads.
    auto store = [&](ModuleOptions &table) {
        table.insert(QStringLiteral("autoconnect"), autoconnect);
        table.insert(QStringLiteral("timeout"), timeout);
        table.insert(QStringLiteral("devname"), devname);
        table.insert(QStringLiteral("baudrate"), baudrate);
        table.insert(QStringLiteral("databits"), databits);
        table.insert(QStringLiteral("parity"), parity);
        table.insert(QStringLiteral("stopbits"), stopbits);
        table.insert(QStringLiteral("handshake"), handshake);
    };
    if (module)
        module->withOptions(store);
    else if (options)
        store(*options);
}
