#pragma once

#include "views/sensorschannelswidget.h"
#include "views/tracefiles.h"

#include <QVector>

class QCPBars;
class QCPItemFixedText;
class QCPItemVFixedRect;
class UserPrompt;

namespace Ui {
class DynamicPowerWavelength;
}

// The live bar view of an acquisition of peaks: one bar set per channel
// position of the newest channel vector on a DynamicTracer, the channel
// check tree, and each configured sensor's window as a band with its name.
// Redrawn on the base's 200 ms tick from copies of the newest vectors. GUI
// thread only, apart from the base's input slots.
class DynamicPowerWavelength : public SensorsChannelsWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the file dialogs are real.
    explicit DynamicPowerWavelength(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~DynamicPowerWavelength() override;

    QVector<int> selectedChannels() override;
    void saveSettings();
    void restoreSettings();

public slots:
    void clear();
    void processSensorDefs() override;
    void processChannels() override;
    void onAllSelect();
    void onMouseToRectSelection();
    void onFixAspectRatio(bool _fix);
    void onSetIntervalsVisible(bool _set);
    void onSetBarChecked(QCPBars *_bar, bool _set);
    void onSetAllBarsChecked(bool _set);
    // Text ".dat" files of the checked channels; nothing of the tab calls
    // them.
    void onSaveSpectrumToFile();
    void onSaveDataOnlyToFile();
    void onExportSpectrumToInnerFormat();

signals:
    void redrawBars();
    void resetScale();
    void setMouseToRectSelect(bool _rect);
    void fixAspectRatio(bool _fix);
    void logMessage(QString message);
    void errorMessage(QString message);

private:
    void removeSensorItems();
    QString barLabel(const ChannelSensors &channel);
    bool barVisible(int position) const;
    ChannelsVector checkedChannels();
    // Asks for a ".dat" name and writes the checked channels with `write`.
    void saveDat(const SpectrumFiles::ChannelsWriter &write);

    Ui::DynamicPowerWavelength *ui;
    UserPrompt *prompt;
    QVector<QCPBars *> bars; // entry i: bar set of channel position i
    // One item per sensor in each list, in sensor order, owned by the plot;
    // each carries the property "gind", its sensor's channel position.
    QVector<QCPItemVFixedRect *> windowRects;
    QVector<QCPItemFixedText *> nameTexts;
    bool firstRefresh = true; // the next channel refresh checks every channel
};
