/*
 * Moves the three rate settings between the option table and the widgets. With a module set, a
 * read takes a copy of the table inside the module's guard and a write inserts inside it. Without
 * a module, the plain table pointer is used. With neither, nothing is read or stored.
 */
#include "plugins/inquirer/woptions.h"

#include "core/zomifound.h"
#include "ui_woptions.h"

WOptions::WOptions(QWidget *parent)
    : WAbstractOptions(parent)
    , ui(std::make_unique<Ui::WOptions>())
{
    ui->setupUi(this);
}

WOptions::~WOptions() = default;

void WOptions::setModule(ZoMIFound *owner)
{
    module = owner;
}

void WOptions::readOptions()
{
    ModuleOptions table;
    // The whole table is copied inside the guard so the widgets are filled after the guard is
    // left.
    if (module)
        table = module->withOptions([](ModuleOptions &options) { return options; });
    else if (options)
        table = *options;
    ui->srate->setValue(table.value(QStringLiteral("numframes")).toInt());
    ui->cbunit->setCurrentIndex(table.value(QStringLiteral("unit")).toInt());
    ui->cbcontin->setChecked(table.value(QStringLiteral("iscontinuously")).toBool());
}

void WOptions::writeOptions()
{
    // The widget values are taken before the guard, so the lambda only touches the table.
    const int frames = ui->srate->value();
    const int unit = ui->cbunit->currentIndex();
    const bool continuously = ui->cbcontin->isChecked();
    auto store = [&](ModuleOptions &table) {
        table.insert(QStringLiteral("numframes"), frames);
        table.insert(QStringLiteral("unit"), unit);
        table.insert(QStringLiteral("iscontinuously"), continuously);
    };
    if (module)
        module->withOptions(store);
    else if (options)
        store(*options);
    // Emitted after every Ok, even when neither a module nor a table was there to store into.
    emit trChanged();
}
