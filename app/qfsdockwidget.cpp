/*
 * Turns double-clicks on a floating dock's title into full-screen toggles before QDockWidget sees
 * them, and passes every other event on unchanged. event() picks the case, and the two helpers
 * decide whether an ordinary double-click counts as one on a title bar the toolkit draws itself.
 */
#include "app/qfsdockwidget.h"

#include <QMouseEvent>

QFSDockWidget::QFSDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags)
{ }

bool QFSDockWidget::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::NonClientAreaMouseButtonDblClick:
        // Only a floating window not yet in full screen takes it; otherwise the base class handles
        // the click.
        if (isWindow() && !isFullScreen()) {
            setWindowState(windowState() | Qt::WindowFullScreen);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (isWindow() && isFullScreen()) {
            setWindowState(windowState() & ~Qt::WindowFullScreen);
            // Leaving full screen alone would keep the window floating; setFloating(false) docks
            // it back.
            setFloating(false);
            return true;
        }
        if (isWindow() && drawsOwnTitleBar() && inTitleArea(static_cast<QMouseEvent *>(e)->pos())) {
            setWindowState(windowState() | Qt::WindowFullScreen);
            return true;
        }
        break;
    default:
        break;
    }
    return QDockWidget::event(e);
}

bool QFSDockWidget::drawsOwnTitleBar() const
{
    return isFloating() && windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool QFSDockWidget::inTitleArea(const QPoint &pos) const
{
    if (titleBarWidget())
        return titleBarWidget()->geometry().contains(pos);
    // The title strip lies above the held widget.
    const int titleBottom = widget() ? widget()->geometry().top() : height();
    // A point counts when it lies above the held widget's top; with no held widget the whole
    // height counts.
    return pos.y() >= 0 && pos.y() < titleBottom;
}
