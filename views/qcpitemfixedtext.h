#pragma once

#include <qcustomplot.h>

// A text pinned to the edges named in align (left or right, top or bottom;
// left and top win), 2 % of the visible span inside them. The coordinate
// that is not pinned stays where the user put the position.
class QCPItemFixedText : public QCPItemText
{
    Q_OBJECT

public:
    explicit QCPItemFixedText(QCustomPlot *parentPlot);
    ~QCPItemFixedText() override;

    Qt::Alignment align = Qt::AlignLeft;

protected:
    void draw(QCPPainter *painter) override;
};
