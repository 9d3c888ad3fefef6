/*
 * Shows a number cell as general-notation text with `decimals` significant digits and edits it in
 * a QDoubleSpinBox. The editor fills the cell's rectangle and writes a double back into the model
 * under the edit role.
 */
#include "spinboxdelegate.h"

#include <QDoubleSpinBox>

#include <limits>

SpinBoxDelegate::SpinBoxDelegate(int decimals, QObject *parent)
    : TextItemDelegate(parent)
    , decimals(decimals)
{
    textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

QString SpinBoxDelegate::cellText(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QString();
    // Example: with decimals 4, 1549.5678 shows as "1550".
    return QString::number(value.toDouble(), 'g', decimals);
}

QWidget *SpinBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    auto *editor = new QDoubleSpinBox(parent);
    editor->setDecimals(decimals);
    // Any finite double is accepted, so the spin box itself never clamps a value.
    editor->setRange(std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
    return editor;
}

void SpinBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QDoubleSpinBox *>(editor)->setValue(index.data(Qt::EditRole).toDouble());
}

void SpinBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    auto *spinBox = static_cast<QDoubleSpinBox *>(editor);
    // Parses text the operator typed but has not yet confirmed, so value() returns what is on
    // screen.
    spinBox->interpretText();
    model->setData(index, spinBox->value(), Qt::EditRole);
}

void SpinBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
