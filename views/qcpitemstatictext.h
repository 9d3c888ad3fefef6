#pragma once

#include <qcustomplot.h>

#include <QTextLayout>

#include <memory>
#include <vector>

// A text item drawn exactly as QCPItemText draws itself, with each line of
// its text laid out once and kept while the line stays the same: a label
// whose value line changes every tick lays out that line alone, and its name
// and fixed lines cost only their glyphs.
class QCPItemStaticText : public QCPItemText
{
    Q_OBJECT

public:
    explicit QCPItemStaticText(QCustomPlot *parentPlot);
    ~QCPItemStaticText() override;

protected:
    void draw(QCPPainter *painter) override;

private:
    // Brings the laid-out lines up to the text and font.
    void layOut(const QFont &font);

    struct Line
    {
        QString text;
        std::unique_ptr<QTextLayout> layout; // laid out at its place in the block
    };

    QString laidOutText;
    QFont linesFont;
    double linesLeading = 0; // of linesFont
    std::vector<Line> lines;
    QSizeF linesSize; // of the whole block
};
