#pragma once

#include "app/sensordef.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QVector>

#include <memory>

class SensorsExportWebSocketTab;

namespace Ui {
class SensorsExportWebSocket;
}

// Lets the operator pick, per interrogator channel tab, the sensors written
// into a "WebSocket" interrogator, and builds the write command from them.
// The command's two texts are the settings "/sensor_transfer/text1" and
// "/sensor_transfer/text2" ("QJW" and "692" when unset), read once here and
// never shown. Reads no database and sends nothing. GUI thread only.
class SensorsExportWebSocket : public QDialog
{
    Q_OBJECT

public:
    explicit SensorsExportWebSocket(QWidget *parent = nullptr);
    ~SensorsExportWebSocket() override;

    // One tab per list, channel 0 first; the write command holds 8.
    void setSensors(QVector<QVector<SensorDef>> sensors);
    // The write command; empty when a text does not fit (see textsFit()).
    QByteArray returnCommand();
    // Whether both texts fit the command's 64 bytes each (UTF-8).
    bool textsFit() const;

private:
    std::unique_ptr<Ui::SensorsExportWebSocket> ui;
    QByteArray command;
    QString firstText;
    QString secondText;
    QVector<SensorsExportWebSocketTab *> tabs; // owned by the tab widget
};
