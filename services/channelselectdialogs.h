#pragma once

#include <QDialog>
#include <QVector>

class IntChannelTreeWidget;
class QPushButton;
class SwChannelTreeWidget;

// The modal picker of interrogator channels of one configuration version.
// Callers run it through the prompt seam and, when it is accepted, read
// getCheckedIds(). GUI thread only.
class IntChannelSelectDialog : public QDialog
{
    Q_OBJECT

public:
    IntChannelSelectDialog(int version, QWidget *parent);

    QVector<int> getCheckedIds() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    QPushButton *okPushButton = nullptr; // child of the dialog
    QPushButton *cancelPushButton = nullptr; // child of the dialog
    IntChannelTreeWidget *treeWidget = nullptr; // child of the dialog
};

// The modal picker of switch channels of one configuration version, switch
// by switch. GUI thread only.
class SwChannelSelectDialog : public QDialog
{
    Q_OBJECT

public:
    SwChannelSelectDialog(int version, QWidget *parent);

    QVector<int> getCheckedIds() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    QPushButton *okPushButton = nullptr; // child of the dialog
    QPushButton *cancelPushButton = nullptr; // child of the dialog
    SwChannelTreeWidget *treeWidget = nullptr; // child of the dialog
};
