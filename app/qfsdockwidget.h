#pragma once

#include <QDockWidget>

// A dock widget whose floating window goes full screen on a double-click on
// its title bar and docks back on a double-click while in full screen.
//
// Where the window system draws the floating dock's title bar the
// double-click arrives as a non-client event. Where the toolkit draws it
// itself (X11: the floating dock is a frameless window) the double-click is
// an ordinary one on the dock's title area, which the dock widget would
// otherwise take as "dock back"; while floating and not in full screen that
// click goes full screen instead.
class QFSDockWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit QFSDockWidget(const QString &title, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    bool event(QEvent *e) override;

private:
    bool drawsOwnTitleBar() const;
    bool inTitleArea(const QPoint &pos) const;
};
