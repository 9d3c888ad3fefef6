#pragma once

#include "core/coreglobal.h"

#include <QColor>
#include <QHash>
#include <QRegExp>
#include <QString>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

// The on-screen log: the logger's view lines on a background colour per
// level, a check box per level and a regular-expression filter. Boxes and
// filter act on lines that arrive after they change. GUI thread only.
class ZO_CORE_EXPORT LoggerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoggerWidget(QWidget *parent = nullptr);
    ~LoggerWidget() override;

    // Most lines the view keeps, the oldest go first; 0 or less: no limit.
    void setMaximumBlockCount(int count);
    // Adds one line on `color` when it passes the filter. Lines arriving in
    // one event-loop pass are inserted together, at the end of that pass.
    void append(const QString &text, const QColor &color);

    QHash<QString, bool> shownLevels() const { return levelShown; }
    QHash<QString, QColor> colors() const { return levelColors; }

public slots:
    void print(QString text, QString type);
    void onCheckedLevels(int state);

signals:
    void levelsChanged(QHash<QString, bool> levels);
    // Declared for a table of colours; the colours are fixed, never emitted.
    void levelsColorChanged(QHash<QString, QColor> colors);

private:
    struct PendingLine
    {
        QString text;
        QColor color;
    };

    void initLevelFilter(QCheckBox *box, const QString &type, bool checked, const QColor &color);
    void compileFilter(const QString &pattern);
    void insertPending();

    QHBoxLayout *mainLayout;
    QVBoxLayout *textLayout;
    QVBoxLayout *levelLayout;
    QLineEdit *filterEdit;
    QTextEdit *textView;
    QCheckBox *checkC;
    QCheckBox *checkE;
    QCheckBox *checkW;
    QCheckBox *checkI;
    QCheckBox *checkM;
    QCheckBox *checkD;
    QHash<QString, bool> levelShown;
    QHash<QString, QColor> levelColors;

    QRegExp filter; // compiled from filterEdit's text whenever it changes
    QVector<PendingLine> pending; // accepted lines not yet in the document
    bool insertScheduled = false;
};
