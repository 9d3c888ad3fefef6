#pragma once

#include "autoscan/autoscaninputsettings.h"

#include <QDialog>

class QSlider;

// Asks the sensitivity (0..100, 60 at each opening) of an autoscan of a
// static interrogator; "Done" accepts. The slider and a spin box always show
// the same value. GUI thread.
class AutoscanSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int defaultSensitivity = 60;

    explicit AutoscanSettingsDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // threshold = (100 - sensitivity) / 100.
    AutoscanInputSettings getSettings() const;

public slots:
    void onDone();

signals:
    // Declared for the driver's connections; the dialog emits neither.
    void logMessage(QString message);
    void errorMessage(QString message);
    void acceptedSettings(AutoscanInputSettings settings);

private:
    QSlider *slider = nullptr;
};
