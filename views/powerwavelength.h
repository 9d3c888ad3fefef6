#pragma once

#include "views/linemarker.h"
#include "views/sensorschannelswidget.h"
#include "views/tracefiles.h"

#include <QBrush>
#include <QPen>
#include <QPoint>
#include <QVector>

class BandCanvas;
class LineMarkersDialog;
class OSATracer;
class QCPAbstractItem;
class QFont;
class QCPGraph;
class QCPItemFixedDash;
class QCPItemFixedEllipse;
class QCPItemFixedText;
class QCPItemLine;
class QCPItemStraightLine;
class QCPItemText;
class QCPItemVFixedRect;
class UserPrompt;

namespace Ui {
class PowerWavelength;
}

// The live curve view of an acquisition of whole spectra: one curve per
// channel position of the newest channel vector on an OSATracer, with the
// channel check tree, scaling tools and a cross-hair read-out. Redrawn on
// the base's 200 ms tick from copies of the newest vectors. GUI thread only,
// apart from the base's input slots.
class PowerWavelength : public SensorsChannelsWidget
{
    Q_OBJECT

public:
    explicit PowerWavelength(QWidget *parent = nullptr);
    ~PowerWavelength() override;

    // Positions in the newest channel vector of the channels checked in the
    // tree, ascending.
    QVector<int> selectedChannels() override;
    // Curve label: the configured interrogator channel, or switch and switch
    // channel; names the tree does not know are left empty.
    QString channelLabel(const ChannelSensors *_channel) const;

    OSATracer *tracer() const;
    // The file dialogs' prompt; stays the caller's. Without one they are real.
    void setUserPrompt(UserPrompt *userPrompt) { prompt = userPrompt; }
    // The "independent" record of one channel, named from the tree.
    void saveTraceWithNames(QDataStream &_stream, const ChannelSensors &_channel);

public slots:
    void clear();
    void processSensorDefs() override;
    void processChannels() override;
    void onYMinMaxChanged(double _ymin, double _ymax);
    void onSelectRect();
    void onMouseToRectSelection();
    void onAllSelect();
    void onFixAspectRatio(bool _fix);
    void onSetGraphChecked(QCPGraph *_graph, bool _set);
    void onSetIntervalsVisible(bool _set);
    void onSetPeaksInfoVisible(bool _set);
    void onDialogSetLineMarkers();
    void onDialogLineMarkersAccepted();
    void updateLineMarkers();
    void onQueryAddHMarker(QPoint _pos);
    void onQueryAddVMarker(QPoint _pos);
    void onMousePosChanged(QPoint _pos);
    void processMouseTracking();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    // Files of the checked channels: the CSV export (from the export menu)
    // and three binary ".dat" forms that nothing of the view calls.
    void onExportSpectrumToCsv();
    void onSaveSpectrumToFile();
    void onSaveDataOnlyToFile();
    void onExportSpectrumToInnerFormat();
    void setQuoted(bool _quoted);
    void setSaveTitle(bool _save);
    void setDelim(QString _delim);

signals:
    void logMessage(QString message);
    void errorMessage(QString message);
    void selectRect(double _x1, double _y1, double _x2, double _y2);
    void resetScale();
    void setMouseToRectSelect(bool _rect);
    void fixAspectRatio(bool _fix);
    void redrawTraces();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void saveSettings();
    void restoreSettings();
    // The export menu and the CSV options from the settings file.
    void setUpExport();
    ChannelsVector checkedChannels();
    SpectrumFiles::ChannelNames channelNames(const ChannelSensors &channel);
    void saveDat(const QString &caption, const SpectrumFiles::ChannelsWriter &write);
    bool curveVisible(int position) const;
    QVector<QCPAbstractItem *> intervalItems() const;
    QVector<QCPAbstractItem *> peakItems() const;
    void removeSensorItems();
    void appendSensorItems();
    // The pens and brushes of the items on channel position p, made once
    // per position: the palette does not change.
    struct ItemStyle
    {
        QPen pen;
        QPen halfWidthPen;
        QPen peakLinePen;
        QPen textPen;
        QBrush bandBrush;
        QBrush textBrush;
    };
    const ItemStyle &itemStyle(int position);
    void placeSensorItems(int index, const SensorDef &sensor, int position, const QFont &textFont);
    void addMarker(int orientation, double value, int decimals);

    // A channel position's linear copy and the container it was made from,
    // held so that its address cannot come back as another's.
    struct LinearCopy
    {
        QSharedPointer<QCPGraphDataContainer> source;
        QSharedPointer<QCPGraphDataContainer> linear;
    };
    static void toLinear(ChannelSensors &channel, LinearCopy &copy);

    Ui::PowerWavelength *ui;
    SpectrumFiles::CsvOptions csvOptions;
    UserPrompt *prompt = nullptr;
    QVector<QCPGraph *> graphs; // entry i: curve of channel position i
    QVector<LinearCopy> linearCopies; // entry i: of channel position i, in linear mode
    // One item per sensor in each list, in sensor order, owned by the plot;
    // each carries the property "gind", its sensor's channel position.
    // Interval group:
    QVector<QCPItemVFixedRect *> windowRects;
    BandCanvas *bandCanvas = nullptr; // draws windowRects; owned by the plot
    QVector<QCPItemText *> nameTexts;
    QVector<QCPItemLine *> thresholdLines;
    QVector<QCPItemStraightLine *> wavelengthLines;
    // Peak group:
    QVector<QCPItemFixedEllipse *> peakCircles;
    QVector<QCPItemFixedDash *> leftLobeDashes;
    QVector<QCPItemFixedDash *> rightLobeDashes;
    QVector<QCPItemLine *> halfWidthLines;
    QVector<QCPItemStraightLine *> peakWavelengthLines;
    QVector<int> itemPositions; // per sensor: the "gind" its items carry
    QVector<ItemStyle> itemStyles; // entry p: of channel position p, once made
    // Set when other items were added after the sensor items: the next tick
    // makes them anew, so they stay drawn above everything made before.
    bool sensorItemsStale = false;
    LineMarkersDialog *markersDialog; // child of the view
    QVector<LineMarker> markers;
    QVector<QCPItemStraightLine *> markerLines; // per marker, owned by the plot
    QVector<QCPItemFixedText *> markerTexts;
    QCPItemStraightLine *crossVLine; // owned by the plot
    QCPItemStraightLine *crossHLine;
    QPoint mousePos; // plot pixels; (0, 0) until the first move
};
