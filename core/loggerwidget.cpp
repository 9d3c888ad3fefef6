/*
 * Shows the log lines it gets from print in a text view, on the background colour of their level.
 * Lines pass two filters: the level check boxes on the right, and a regular expression typed below
 * the view. Accepted lines collect in pending and go into the document together in one queued
 * insertPending pass, trimmed to the document's block limit. Each toggle of a check box updates
 * the level table and emits it whole through levelsChanged.
 */
#include "core/loggerwidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

// The layouts and children become the widget's through setLayout and addLayout/addWidget. The
// expanding spacer comes first, so the six boxes sit at the bottom of their column, D on top and C
// lowest.
LoggerWidget::LoggerWidget(QWidget *parent)
    : QWidget(parent)
    , mainLayout(new QHBoxLayout)
    , textLayout(new QVBoxLayout)
    , levelLayout(new QVBoxLayout)
    , filterEdit(new QLineEdit)
    , textView(new QTextEdit)
    , checkC(new QCheckBox)
    , checkE(new QCheckBox)
    , checkW(new QCheckBox)
    , checkI(new QCheckBox)
    , checkM(new QCheckBox)
    , checkD(new QCheckBox)
{
    // The tables travel by value, also through queued connections.
    static const int levelsId = qRegisterMetaType<QHash<QString, bool>>("QHash<QString,bool>");
    static const int colorsId = qRegisterMetaType<QHash<QString, QColor>>("QHash<QString,QColor>");
    Q_UNUSED(levelsId)
    Q_UNUSED(colorsId)
    setWindowTitle(tr("logger"));
    setLayout(mainLayout);
    mainLayout->addLayout(textLayout, 0);
    mainLayout->addLayout(levelLayout, 0);
    textLayout->addWidget(textView);
    textLayout->addWidget(filterEdit);
    levelLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Maximum, QSizePolicy::Expanding));

    // Each letter is both the box's text and the key of levelShown and levelColors; print looks
    // lines up by it, and onCheckedLevels reads it back from the box.
    initLevelFilter(checkD, QStringLiteral("D"), false, Qt::darkGray);
    initLevelFilter(checkM, QStringLiteral("M"), true, Qt::transparent);
    initLevelFilter(checkI, QStringLiteral("I"), true, QColor(180, 180, 180));
    initLevelFilter(checkW, QStringLiteral("W"), true, Qt::yellow);
    initLevelFilter(checkE, QStringLiteral("E"), true, QColor(250, 170, 0));
    initLevelFilter(checkC, QStringLiteral("C"), true, QColor(255, 100, 100));
    for (QCheckBox *box : {checkD, checkM, checkI, checkW, checkE, checkC})
        levelLayout->addWidget(box);

    connect(filterEdit, &QLineEdit::textChanged, this, &LoggerWidget::compileFilter);
}

LoggerWidget::~LoggerWidget() = default;

void LoggerWidget::initLevelFilter(QCheckBox *box, const QString &type, bool checked,
                                   const QColor &color)
{
    box->setChecked(checked);
    box->setText(type);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Active, QPalette::Button, color);
    palette.setColor(QPalette::Inactive, QPalette::Button, color);
    box->setAutoFillBackground(true);
    box->setPalette(palette);
    levelShown.insert(type, checked);
    levelColors.insert(type, color);
    connect(box, &QCheckBox::stateChanged, this, &LoggerWidget::onCheckedLevels);
}

void LoggerWidget::setMaximumBlockCount(int count)
{
    // A negative count becomes 0, which QTextDocument takes as no limit.
    textView->document()->setMaximumBlockCount(qMax(count, 0));
}

void LoggerWidget::print(QString text, QString type)
{
    // A type that is none of the six letters is not in the table, so its lines are hidden.
    if (!levelShown.value(type, false))
        return;
    append(text, levelColors.value(type));
}

void LoggerWidget::compileFilter(const QString &pattern)
{
    // Only lines appended later are filtered; lines already in the view stay.
    filter = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
}

void LoggerWidget::append(const QString &text, const QColor &color)
{
    // The filter sees the raw line, time and label included; an invalid
    // pattern matches nothing.
    if (!filter.isEmpty() && (!filter.isValid() || filter.indexIn(text) < 0))
        return;
    pending.append(PendingLine{text, color});
    // A line that the limit would evict within this pass is never inserted.
    const int limit = textView->document()->maximumBlockCount();
    // Trimming keeps pending bounded between passes: with a limit of 500, the 1001st line cuts
    // pending back to its last 500.
    if (limit > 0 && pending.size() > 2 * limit)
        pending.erase(pending.begin(), pending.end() - limit);
    // Many appends before the event loop runs share one scheduled pass.
    if (!insertScheduled) {
        insertScheduled = true;
        QMetaObject::invokeMethod(this, &LoggerWidget::insertPending, Qt::QueuedConnection);
    }
}

void LoggerWidget::insertPending()
{
    insertScheduled = false;
    if (pending.isEmpty())
        return;
    QScrollBar *scroll = textView->verticalScrollBar();
    // Read before inserting, so the view follows new lines only when it was already at the bottom.
    const bool atBottom = scroll->value() == scroll->maximum();
    QTextDocument *document = textView->document();
    const int limit = document->maximumBlockCount();
    // Only the last `limit` lines are inserted: 800 pending with a limit of 500 start at index
    // 300.
    const int first = limit > 0 ? qMax(0, pending.size() - limit) : 0;

    // Plain text on the level's background: a line holding markup or an
    // entity is shown as it was logged. One edit block lays the pass out once.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // An empty document already holds one block; the first line fills it instead of leaving a
    // blank line above.
    bool firstBlock = document->isEmpty();
    for (int i = first; i < pending.size(); ++i) {
        const PendingLine &line = pending.at(i);
        QTextCharFormat format;
        if (line.color.isValid())
            format.setBackground(line.color);
        if (firstBlock)
            firstBlock = false;
        else
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(line.text, format);
    }
    cursor.endEditBlock();
    pending.clear();
    if (atBottom)
        scroll->setValue(scroll->maximum());
}

void LoggerWidget::onCheckedLevels(int state)
{
    const auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    // Any state other than unchecked, partial included, counts as shown.
    levelShown.insert(box->text(), state != 0);
    emit levelsChanged(levelShown);
}
