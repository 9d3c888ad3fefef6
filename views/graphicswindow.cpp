/*
 * Builds a top-level window around one hosted view chosen by kind, relays that view's log and
 * error messages, and saves the window's docking state and geometry. The constructor creates the
 * view, makes it the central widget, adds a logo to the form's tool bar and restores saved state.
 * closeEvent writes both settings back, runs the base handling and only then emits closed().
 * chart() and viewer() cast the single hostedView pointer according to windowKind, and the two
 * slots reach the chart only in a zero-reference window.
 */
#include "views/graphicswindow.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "views/amplitudetime.h"
#include "views/viewgraphics.h"

#include "ui_graphicswindow.h"

#include <QCloseEvent>
#include <QLabel>

namespace {

// Read in the constructor and written in closeEvent; both places must use the same keys or a saved
// layout is never found.
const QString stateKey = QStringLiteral("/graphwindow/state");
const QString geometryKey = QStringLiteral("/graphwindow/geometry");
constexpr int logoHeight = 42; // pixels

} // namespace

GraphicsWindow::GraphicsWindow(int kind, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_GraphicsWindow)
    , windowKind(kind)
{
    // The form names the window only when it has no name yet.
    ui->setupUi(this);
    if (windowKind == ZeroReference) {
        auto *chart = new AmplitudeTime(true, {}, {}, this);
        connect(chart, &AmplitudeTime::logMessage, this, &GraphicsWindow::logMessage);
        connect(chart, &AmplitudeTime::errorMessage, this, &GraphicsWindow::errorMessage);
        hostedView = chart;
    } else {
        // Puts its actions behind the logo while shown.
        auto *viewer = new ViewGraphics(this);
        connect(viewer, &ViewGraphics::logMessage, this, &GraphicsWindow::logMessage);
        connect(viewer, &ViewGraphics::errorMessage, this, &GraphicsWindow::errorMessage);
        hostedView = viewer;
    }
    setCentralWidget(hostedView);

    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logotype.png"))
                            .scaledToHeight(logoHeight, Qt::SmoothTransformation));
    ui->toolBar->addWidget(logo);
    connect(ui->actionClose, &QAction::triggered, this, &GraphicsWindow::close);

    const SettingsFile settings;
    // Version 0 here must match saveState(0) in closeEvent. On a first run the stored value is
    // empty, the restore has no effect, and the window keeps the form's layout.
    restoreState(settings.value(stateKey).toByteArray(), 0);
    restoreGeometry(settings.value(geometryKey).toByteArray());
}

GraphicsWindow::~GraphicsWindow()
{
    delete ui;
}

QToolBar *GraphicsWindow::toolBar() const
{
    return ui->toolBar;
}

QMenu *GraphicsWindow::submenuAction() const
{
    return ui->menuAction;
}

AmplitudeTime *GraphicsWindow::chart() const
{
    // The cast depends on the constructor having built an AmplitudeTime exactly when windowKind is
    // ZeroReference.
    return windowKind == ZeroReference ? static_cast<AmplitudeTime *>(hostedView) : nullptr;
}

ViewGraphics *GraphicsWindow::viewer() const
{
    return windowKind == SavedGraphs ? static_cast<ViewGraphics *>(hostedView) : nullptr;
}

void GraphicsWindow::addValuesRated(SensorDefVector _sensors)
{
    // In a saved-graph window chart() is null, so this slot and setZeroValues do nothing.
    if (AmplitudeTime *hosted = chart())
        hosted->sensorDefsReceived(_sensors);
}

void GraphicsWindow::setZeroValues(QVector<double> _values, QVector<int> _checked)
{
    if (AmplitudeTime *hosted = chart())
        hosted->setZeroValues(_values, _checked);
}

void GraphicsWindow::closeEvent(QCloseEvent *event)
{
    // The lambda ignores its bool argument and stores only the two window settings.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(stateKey, saveState(0));
        settings.setValue(geometryKey, saveGeometry());
    });
    QMainWindow::closeEvent(event);
    // Emitted after the settings are written and the base handler has run, so an owner that
    // deletes the window on this signal does so last.
    emit closed();
}
