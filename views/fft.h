#pragma once

#include "app/sensordef.h"
#include "views/fftransform.h"
#include "views/sensordata.h"

#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace dsp {
class RealFft;
}
class FftGraph;
class GraphSensorsTree;
template<typename T>
class QFutureWatcher;
class QAction;
class QMenu;
class QTimer;
class QToolBar;
class Ui_Fft;
class UserPrompt;

Q_DECLARE_LOGGING_CATEGORY(logFft)

// The FFT analysis tab. While "Запустить расчет" is on it buffers every
// sensor's physical values and wavelengths; once a second it replaces each
// sensor's spectrum by the amplitude spectrum of the values buffered since
// the previous tick and appends the spectrum's maximum to the sensor's
// history. The plot (FftGraph) draws either; the tree's check boxes choose
// the curves and the sensors of the CSV exports (fftexport.cpp): on-demand
// and periodic spectrum files, a periodic peak-parameter file. GUI thread;
// settings under "/FFT/".
class Fft : public QWidget
{
    Q_OBJECT

public:
    // The data counts offered for the exports, points.
    static constexpr int dataCounts[]
            = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

    // `prompt` stays the caller's; without one the tab asks through real
    // dialogs.
    explicit Fft(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~Fft() override;

    FftGraph *plot() const;
    GraphSensorsTree *tree() const;
    const std::vector<std::unique_ptr<SensorData>> &records() const { return sensors; }
    int dataCount() const { return count; }
    int deviceRate() const { return rate; }
    bool paramsFileOpen() const { return paramsFile.isOpen(); }

    void setFrequency(double rate);
    void loadDataCount();
    void loadDataType();
    void refreshActions(bool show);
    void addValue(const SensorDef &d);
    void addSensor(std::unique_ptr<SensorData> record);
    void changeFFT();
    void saveSettings();
    void restoreSettings();
    // The spectrum file: N/2 + 1 lines of REX, IMG, V and |A|/N per checked
    // sensor, written whole or not at all by a pool thread; a failure is
    // reported by logMessage from the event loop.
    void exportToCsv(QString name);
    // Until the spectrum files asked for so far are written (the
    // destructor waits too).
    void waitForExports();
    // One line of peak frequency and amplitude per checked sensor, in the
    // open parameter file, or in a new one of this name.
    void exportParamsToCsv(QString name);

public slots:
    void update();
    void clear();
    void addValues(SensorDefVector _sensors);
    void setDataCount(int _count);
    void onDataCountChanged(int _idx);
    void onFrequencyChanged(int _val);
    void onMouseToRectSelection();
    void onFixAspectRatio(bool _fix);
    void onExportSpectrumsToggled(bool on);
    void onExportParamsToggled(bool on);
    void onExportSpectrumDirClicked();
    void onExportParamsDirClicked();
    void onExportSpectrumsDelayChanged(int _delay_s);
    void onExportParamsDelayChanged(int _delay_s);
    void onExportToCsvTriggered();
    void onSpectrumsExportTimeout();
    void onParamsExportTimeout();
    void onSpectrumsExportDirChanged();
    void onParamsExportDirChanged();
    void onSpectrumsExportPrefixChanged();
    void onParamsExportPrefixChanged();
    void onStartStopClicked(bool state);
    void onChangeGraphType(int value);

signals:
    void logMessage(QString);
    void errorMessage(QString);
    void updateGraphs();
    void selectRect(double _x1, double _y1, double _x2, double _y2);
    void resetScale();
    void setMouseToRectSelect(bool _rect);
    void fixAspectRatio(bool);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The export delays are set in seconds; their timers run in ms.
    static constexpr int msPerSecond = 1000;

    // A sensor's frame for an export, and what the export computes of it.
    struct ExportCopy
    {
        QString name;
        std::vector<double> frame; // N samples, zero-padded
        bool transformed = false;
    };

    void createActions();
    void makeConnections();
    void findMainWindow();
    SensorData *record(int sensorId) const;
    // The amplitude spectrum of `values`, in place: floor(n/2) + 1 bins.
    static void amplitudeSpectrum(dsp::RealFft &fft, QVector<double> &values);
    std::vector<ExportCopy> exportCopies() const;
    void readCsvFormat();
    QString exportDirectory(const char *key) const;
    void chooseDirectory(const char *key, class QLineEdit *edit);
    bool writeParamsLine(const QByteArray &line);

    Ui_Fft *ui;
    UserPrompt *prompt;
    std::unique_ptr<UserPrompt> ownPrompt;
    // In order of first appearance; the tree keeps their addresses.
    std::vector<std::unique_ptr<SensorData>> sensors;
    std::unique_ptr<FFTransform<double>> engine; // N points, for the exports
    int count = 0; // N
    QTimer *updateTimer; // 1000 ms while running
    // Without a parent: the main window's tool bar and menu hold them only
    // while the tab is shown.
    std::unique_ptr<QAction> actionMaxScale;
    std::unique_ptr<QAction> actionClear;
    std::unique_ptr<QAction> actionSelectRect;
    std::unique_ptr<QAction> actionExport;
    std::unique_ptr<QAction> toolBarSeparator;
    std::unique_ptr<QAction> menuSeparator;
    std::unique_ptr<QAction> actionAspectRatio;
    QToolBar *toolBar = nullptr; // the main window's; null without one
    QMenu *menuAction = nullptr; // the main window's "Action" menu
    bool csvQuoted = false;
    bool csvTitle = true;
    QString csvDelimiter = QStringLiteral(";");
    int rate = 0; // device rate, samples per second
    QTimer *spectrumExportTimer;
    QTimer *paramsExportTimer;
    QFile paramsFile;
    // Whether a line of values has reached paramsFile since it was opened.
    bool paramsRowWritten = false;
    QList<QFutureWatcher<QString> *> pendingFiles; // spectrum files being written
    // The live transforms by length, kept while the lengths repeat from
    // tick to tick (a plan costs more than a transform of a second).
    std::map<int, std::unique_ptr<dsp::RealFft>> liveFfts;
};
