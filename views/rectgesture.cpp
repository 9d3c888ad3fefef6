/*
 * Follows one left-button gesture. press() records the global press point. move() marks the drag
 * and, in rectangle mode, reshapes a dotted item from the press and latest points. release()
 * clears both flags, hands the item's pixel corners to the zoom callback or reports a pan, then
 * removes the item. Each change to the item requests a queued replot.
 */
#include "views/rectgesture.h"

#include <algorithm>

RectGesture::RectGesture(QCustomPlot *plot)
    : plot(plot)
{ }

bool RectGesture::overAxisRect(const QPoint &globalPos) const
{
    return plot->axisRect()->rect().contains(plot->mapFromGlobal(globalPos));
}

void RectGesture::press(const QMouseEvent &event, bool rectMode)
{
    if (event.button() != Qt::LeftButton)
        return;
    pressed = true;
    pressPos = event.globalPos();
    if (!rectMode)
        return;
    // The rectangle starts with zero size at the press point.
    currentPos = pressPos;
    createSelectionRect(plot->mapFromGlobal(pressPos), plot->mapFromGlobal(currentPos));
}

void RectGesture::move(const QMouseEvent &event, bool rectMode)
{
    if (!(event.buttons() & Qt::LeftButton) || !pressed)
        return;
    moved = true;
    if (!rectMode)
        return;
    currentPos = event.globalPos();
    // Until the drag exceeds 10 pixels (5 right and 5 down is only 10), the rectangle stays put,
    // yet moved is already set.
    if ((currentPos - pressPos).manhattanLength() > dragThreshold)
        processMouseMove();
}

// Every left release ends the gesture and takes the rectangle away, so a
// click without motion leaves nothing behind; only a release after a move
// zooms or counts as a pan.
bool RectGesture::release(const QMouseEvent &event, bool rectMode, const ZoomTo &zoomTo)
{
    if (event.button() != Qt::LeftButton)
        return false;
    const bool dragged = pressed && moved;
    pressed = false;
    moved = false;
    bool panned = false;
    if (dragged && rectMode && selectionRect) {
        // Taking the release point here lets a drag that never passed the threshold still zoom to
        // its real corners.
        currentPos = event.globalPos();
        processMouseMove();
        zoomTo(selectionRect->topLeft->coords(), selectionRect->bottomRight->coords());
    } else if (dragged && !rectMode && overAxisRect(pressPos)) {
        panned = true;
    }
    removeSelectionRect();
    return panned;
}

void RectGesture::createSelectionRect(QPointF _p1, QPointF _p2)
{
    removeSelectionRect();
    selectionRect = new QCPItemRect(plot);
    // Absolute positions are plot pixels, the same units that mapFromGlobal returns.
    selectionRect->topLeft->setType(QCPItemPosition::ptAbsolute);
    selectionRect->bottomRight->setType(QCPItemPosition::ptAbsolute);
    selectionRect->topLeft->setCoords(_p1);
    selectionRect->bottomRight->setCoords(_p2);
    selectionRect->setPen(QPen(Qt::black, 1.1, Qt::DotLine));
    selectionRect->setVisible(true);
    replot();
}

void RectGesture::removeSelectionRect()
{
    if (!selectionRect)
        return;
    plot->removeItem(selectionRect);
    selectionRect = nullptr;
    replot();
}

void RectGesture::processMouseMove()
{
    if (!selectionRect)
        return;
    // Sorting the corners makes a drag up or left give the same rectangle as a drag down or right.
    const QPoint topLeft(std::min(pressPos.x(), currentPos.x()),
                         std::min(pressPos.y(), currentPos.y()));
    const QPoint bottomRight(std::max(pressPos.x(), currentPos.x()),
                             std::max(pressPos.y(), currentPos.y()));
    selectionRect->topLeft->setCoords(plot->mapFromGlobal(topLeft));
    selectionRect->bottomRight->setCoords(plot->mapFromGlobal(bottomRight));
    replot();
}

void RectGesture::replot()
{
    // A queued replot lets several changes within one event cycle draw only once.
    plot->replot(QCustomPlot::rpQueuedReplot);
}
