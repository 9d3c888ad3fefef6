/*
 * Dialog that shows one tab per interrogator channel, each filled with that channel's sensors, and
 * builds the binary write command from two texts and one block per tab. The texts are read from
 * the settings file, with fallbacks, when the dialog is built. setSensors must run before
 * returnCommand, because the blocks come from the tabs it creates. textsFit lets the caller refuse
 * early; returnCommand gives an empty array when either text's UTF-8 form is longer than
 * SensorTableFormat::textBytes.
 */
#include "sensorsexportwebsocket.h"

#include "app/settingsfile.h"
#include "sensorsexportwebsockettab.h"
#include "sensortableformat.h"
#include "ui_sensorsexportwebsocket.h"

#include <QtEndian>

#include <cstring>

SensorsExportWebSocket::SensorsExportWebSocket(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SensorsExportWebSocket>())
{
    ui->setupUi(this);
    // The designer's placeholder page: the dialog starts with none.
    ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->tab));
    delete ui->tab;
    ui->tab = nullptr;

    const SettingsFile settings;
    firstText = settings.value(QStringLiteral("/sensor_transfer/text1"), QStringLiteral("QJW"))
                        .toString();
    secondText = settings.value(QStringLiteral("/sensor_transfer/text2"), QStringLiteral("692"))
                         .toString();
}

SensorsExportWebSocket::~SensorsExportWebSocket() = default;

void SensorsExportWebSocket::setSensors(QVector<QVector<SensorDef>> sensors)
{
    // At most SensorTableFormat::channels tabs are made and extra lists are ignored. A channel
    // with no sensors still gets its tab, left unfilled.
    for (int i = 0; i < sensors.size() && i < SensorTableFormat::channels; ++i) {
        auto *tab = new SensorsExportWebSocketTab();
        tabs.append(tab);
        ui->tabWidget->addTab(tab, tr("Канал %1").arg(i));
        if (!sensors.at(i).isEmpty())
            tab->FillTable(sensors.at(i));
    }
}

bool SensorsExportWebSocket::textsFit() const
{
    return firstText.toUtf8().size() <= SensorTableFormat::textBytes
            && secondText.toUtf8().size() <= SensorTableFormat::textBytes;
}

QByteArray SensorsExportWebSocket::returnCommand()
{
    using namespace SensorTableFormat;
    if (!textsFit())
        return QByteArray();
    // Zero-filled to commandBytes first, so text fields shorter than textBytes are padded with
    // zeros. The first four bytes then hold the command's own length in little-endian order, and
    // byte 4 holds the write code.
    command.fill('\0', commandBytes);
    qToLittleEndian<qint32>(commandBytes, command.data());
    command[4] = writeCode;
    const QByteArray first = firstText.toUtf8();
    const QByteArray second = secondText.toUtf8();
    std::memcpy(command.data() + firstTextOffset, first.constData(), size_t(first.size()));
    std::memcpy(command.data() + secondTextOffset, second.constData(), size_t(second.size()));
    // Tab k's block lands at commandBlocksOffset + k * blockBytes, so tab 2 starts two blocks past
    // the first.
    for (int k = 0; k < tabs.size(); ++k) {
        const QByteArray block = tabs.at(k)->getSensorsFromTab();
        std::memcpy(command.data() + commandBlocksOffset + k * blockBytes, block.constData(),
                    size_t(blockBytes));
    }
    return command;
}
