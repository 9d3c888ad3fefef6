#pragma once

#include <QByteArray>
#include <QWidget>

class ChannelSettings;

namespace Ui {
class SensorFinderPreferences;
}

// Edits the peak-search parameters (one `finder_params` row) of the
// interrogator channel or switch position that its owner selects, with the
// ChannelSettings editor of the interrogator family. Showing a row never
// writes it; each operator edit stores the whole shown record at once, and
// keys of the stored object that the record does not own are kept.
// GUI thread, default database connection.
class SensorFinderPreferences : public QWidget
{
    Q_OBJECT

public:
    explicit SensorFinderPreferences(QWidget *parent = nullptr);
    ~SensorFinderPreferences() override;

    // The editor of the current family; null for a family without one.
    ChannelSettings *editor() const { return current; }
    // The `idparam` that edits are written to; -1 when none.
    int boundParamsId() const { return boundId; }

    // The stored object with the keys of `record` (a serialized record)
    // replaced, as indented JSON; byte-identical to `record` when the stored
    // text holds no other key.
    static QByteArray mergedText(const QByteArray &stored, const QByteArray &record);

public slots:
    // Replaces the editor by the one for this DeviceType (none for the
    // Modbus and WebSocket families) and shows the current row in it.
    void setDeviceType(int _device_type);
    // Shows the `finder_params` row with this `idparam`; with no such row
    // the editor keeps its values and edits are not stored.
    void setParamsId(int id);
    // Inserts a `finder_params` row with the empty text (read as defaults by
    // every family) and returns its `idparam`, or -1. Runs inside the
    // caller's transaction when one is open.
    int newParams(int _device_type);

signals:
    void logMessage(QString);
    void errorMessage(QString);

private:
    void showRow();
    void storeEdit();

    Ui::SensorFinderPreferences *ui;
    ChannelSettings *current = nullptr; // child of groupBoxMain
    int paramsId = -1; // the row last asked for by setParamsId
    int boundId = -1; // paramsId when that row exists
};
