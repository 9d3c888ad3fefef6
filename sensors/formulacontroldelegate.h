#pragma once

#include <QComboBox>
#include <QModelIndex>
#include <QPointer>
// Qt declares its relational delegate only in a build that links Qt Widgets,
// whose CMake target defines QT_WIDGETS_LIB; so does every target that
// includes this header.
#include <QSqlRelationalDelegate>
#include <QString>
#include <QStyleOptionViewItem>

#include <memory>

class QAbstractItemModel;
class QObject;
class QWidget;
class UserPrompt;

// The delegate of the sensor form's widget mapper. For the watched formula
// combo it asks the operator to confirm before the sensor's formula id is
// written and then announces the new formula; every other widget is written
// as a relational delegate does.
class FormulaControlDelegate : public QSqlRelationalDelegate
{
    Q_OBJECT

public:
    // Neither the combo nor the prompt is owned; without a prompt the
    // operator is asked through a real box.
    explicit FormulaControlDelegate(QComboBox *formulaCombo, UserPrompt *prompt = nullptr,
                                    QObject *parent = nullptr);
    ~FormulaControlDelegate() override;

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

signals:
    // The operator confirmed formula `formulaId` for the current sensor.
    void formulChanged(int formulaId);
    // Kept for the formula dock's connection; nothing emits it.
    void leftFormula(const QString &formula);

private:
    QPointer<QComboBox> formulaCombo;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
};
