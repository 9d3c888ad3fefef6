/*
 * Builds the two modal channel pickers for one configuration version. Each dialog owns a tree
 * widget, places it above a right-aligned Cancel/OK row, and relays the tree's log and error
 * messages through its own signals. The shared buildDialog template does this setup for both, so
 * the two dialogs differ only in tree type, object name and title. getCheckedIds asks the tree, so
 * it only has meaning after the dialog has been accepted.
 */
#include "services/channelselectdialogs.h"

#include "services/channeltreewidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Buttons, layout and relays shared by both pickers; texts are translated
// in the dialog's own context.
template<typename Dialog, typename Tree>
void buildDialog(Dialog *dialog, Tree *tree, QPushButton *&ok, QPushButton *&cancel,
                 const char *objectName, const QString &title)
{
    // A name the caller set before this call is kept; only an unnamed dialog gets the default
    // name.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->resize(400, 300);
    ok = new QPushButton(Dialog::tr("O&K"), dialog);
    ok->setObjectName(QStringLiteral("okPushButton"));
    // OK is the default button, so Enter accepts the dialog. With autoDefault off, keyboard focus
    // moving onto OK does not change which button is the default.
    ok->setAutoDefault(false);
    ok->setDefault(true);
    cancel = new QPushButton(Dialog::tr("&Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelPushButton"));
    dialog->setWindowTitle(title);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(tree);
    layout->addLayout(buttons);

    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The tree's messages pass on unchanged, so listeners connect only to the dialog and never to
    // its inner widgets.
    QObject::connect(tree, &Tree::errorMessage, dialog, &Dialog::errorMessage);
    QObject::connect(tree, &Tree::logMessage, dialog, &Dialog::logMessage);
}

} // namespace

IntChannelSelectDialog::IntChannelSelectDialog(int version, QWidget *parent)
    : QDialog(parent)
    , treeWidget(new IntChannelTreeWidget(version, this))
{
    buildDialog(this, treeWidget, okPushButton, cancelPushButton, "IntChannelSelectDialog",
                tr("Interrogator channel select"));
}

QVector<int> IntChannelSelectDialog::getCheckedIds() const
{
    return treeWidget->getCheckedIds();
}

SwChannelSelectDialog::SwChannelSelectDialog(int version, QWidget *parent)
    : QDialog(parent)
    , treeWidget(new SwChannelTreeWidget(version, this))
{
    buildDialog(this, treeWidget, okPushButton, cancelPushButton, "SwChannelSelectDialog",
                tr("Dialog"));
}

QVector<int> SwChannelSelectDialog::getCheckedIds() const
{
    return treeWidget->getCheckedIds();
}
