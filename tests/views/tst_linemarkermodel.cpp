/*
 * Tests the line-marker editing stack: LineMarkersModel's setData and headerData, the orientation
 * and colour delegates, and LineMarkersDialog's table with its add and delete buttons. Each test
 * builds its markers with the local marker helper. It then drives either the model itself or the
 * dialog's child widgets, found by object name, and reads the outcome back through lineMarkers().
 * The untouched-edit test goes through commitUnchanged, so whatever delegate the dialog's table
 * installed for a column is the one exercised.
 */
#include "tests/widgettestmain.h"
#include "views/colornames.h"
#include "views/linemarkerorientationdelegate.h"
#include "views/linemarkersdialog.h"
#include "views/linemarkersmodel.h"
#include "views/markercolordelegate.h"

#include <QColorDialog>
#include <QComboBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Every marker gets the same red colour, so tests can compare the colour without passing one in.
LineMarker marker(double value, int orientation, const QString &label)
{
    LineMarker m;
    m.value = value;
    m.orientation = orientation;
    m.label = label;
    m.color = Qt::red;
    return m;
}

// Opens the cell's editor as the table does, then commits it untouched.
void commitUnchanged(QTableView &table, const QModelIndex &index)
{
    // The delegate is asked of the table rather than built here, so each column's own delegate, or
    // the default one, is what gets tested.
    QAbstractItemDelegate *delegate = table.itemDelegate(index);
    QStyleOptionViewItem option;
    // The unique_ptr deletes the editor when the call returns, although the editor was created
    // with the viewport as its parent.
    std::unique_ptr<QWidget> editor(delegate->createEditor(table.viewport(), option, index));
    delegate->setEditorData(editor.get(), index);
    delegate->setModelData(editor.get(), table.model(), index);
}

} // namespace

// QtTest fixture: each private slot is a test function, and a slot ending in _data supplies the
// rows for the slot of the same name.
class TestLineMarkers : public QObject
{
    Q_OBJECT

private slots:
    // The display rounds, the edit text does not: an untouched edit leaves
    // every field as it was.
    void untouchedEditsKeepTheMarker_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("display");

        // The display shows 1550.12 for a stored 1550.12345, so committing the display text
        // instead of the edit text would lose three decimals.
        QTest::newRow("value") << 0 << "1550.12";
        QTest::newRow("orientation") << 1 << "Vertical";
        // The colour column shows no display text, so the expected string is empty.
        QTest::newRow("colour") << 2 << "";
        QTest::newRow("label") << 3 << "peak";
    }

    void untouchedEditsKeepTheMarker()
    {
        QFETCH(int, column);
        QFETCH(QString, display);

        LineMarkersDialog dialog;
        dialog.setLineMarkers({marker(1550.12345, 1, "peak")});
        // Widgets are found by object name; if one is renamed, findChild returns null and the test
        // crashes rather than failing.
        QTableView *table = dialog.findChild<QTableView *>("tableViewMarkers");
        const QModelIndex index = table->model()->index(0, column);
        // Confirms the shown text first, so for the value column the test really starts from a
        // rounded display.
        QCOMPARE(index.data().toString(), display);

        commitUnchanged(*table, index);
        const LineMarker after = dialog.lineMarkers().at(0);
        // All four fields are checked whichever column was edited, so an edit that disturbs a
        // neighbouring field also fails.
        QCOMPARE(after.value, 1550.12345);
        QCOMPARE(after.orientation, 1);
        QCOMPARE(after.color, QColor(Qt::red));
        QCOMPARE(after.label, QString("peak"));
    }

    // What an edit stores, and that the whole row is announced.
    void editsStoreTheirFields()
    {
        LineMarkersModel model;
        model.setLineMarkers({marker(-40, 0, "a")});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Column 1 holds the orientation: writing 1 changes only that field and leaves the value
        // at -40.
        QVERIFY(model.setData(model.index(0, 1), 1));
        QCOMPARE(model.lineMarkers().at(0).value, -40.0); // now a wavelength of -40 nm
        QCOMPARE(model.index(0, 1).data().toString(), QString("Vertical"));
        // The announced range runs from column 0 to column 3, the whole row, not only the edited
        // cell.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(0, 3));

        // Text that does not parse as a number is still accepted and stores 0.0, not the previous
        // value.
        QVERIFY(model.setData(model.index(0, 0), QString("not a number")));
        QCOMPARE(model.lineMarkers().at(0).value, 0.0);
        // The colour column takes a colour name through BackgroundRole; an unknown name stores an
        // invalid QColor instead of rejecting the write.
        QVERIFY(model.setData(model.index(0, 2), QString("blue"), Qt::BackgroundRole));
        QCOMPARE(model.lineMarkers().at(0).color, QColor(Qt::blue));
        QVERIFY(model.setData(model.index(0, 2), QString("no colour"), Qt::BackgroundRole));
        QVERIFY(!model.lineMarkers().at(0).color.isValid());

        // Clearing the spy makes the count below cover only the next two writes.
        changed.clear();
        QVERIFY(model.setData(model.index(0, 3), QString("x"), Qt::ToolTipRole));
        QVERIFY(model.setData(model.index(0, 2), QString("x"), Qt::EditRole));
        // The ToolTipRole write returned true yet the label is still "a", so that role stores
        // nothing.
        QCOMPARE(model.lineMarkers().at(0).label, QString("a"));
        QCOMPARE(changed.count(), 1); // only the colour column's edit text
        // Rows have no vertical header text; the horizontal header of column 2 reads "Color".
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("Color"));
    }

    void delegatesWriteTheirRoles()
    {
        LineMarkersModel model;
        model.setLineMarkers({marker(1, 0, "a")});
        QWidget parent;

        // The delegates are tested on their own, with a plain parent widget and no table.
        LineMarkerOrientationDelegate orientation;
        std::unique_ptr<QWidget> combo(
                orientation.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 1)));
        orientation.setEditorData(combo.get(), model.index(0, 1));
        // Orientation 0 maps to combo index 0; picking index 1 and committing stores orientation
        // 1.
        QCOMPARE(static_cast<QComboBox *>(combo.get())->currentIndex(), 0);
        static_cast<QComboBox *>(combo.get())->setCurrentIndex(1);
        orientation.setModelData(combo.get(), &model, model.index(0, 1));
        QCOMPARE(model.lineMarkers().at(0).orientation, 1);

        MarkerColorDelegate color;
        std::unique_ptr<QWidget> dialog(
                color.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 2)));
        color.setEditorData(dialog.get(), model.index(0, 2));
        // The colour editor is a QColorDialog that starts on the stored red and commits its
        // current colour.
        QCOMPARE(static_cast<QColorDialog *>(dialog.get())->currentColor(), QColor(Qt::red));
        static_cast<QColorDialog *>(dialog.get())->setCurrentColor(Qt::green);
        color.setModelData(dialog.get(), &model, model.index(0, 2));
        QCOMPARE(model.lineMarkers().at(0).color, QColor(Qt::green));
    }

    // Add appends a selected last row in the palette colour of its position;
    // Delete removes the selected row, and without a selection nothing.
    void addAndDeleteRows()
    {
        LineMarkersDialog dialog;
        dialog.setLineMarkers({marker(1, 0, "a"), marker(2, 0, "b")});
        QTableView *table = dialog.findChild<QTableView *>("tableViewMarkers");
        QToolButton *add = dialog.findChild<QToolButton *>("toolButtonAdd");
        QToolButton *del = dialog.findChild<QToolButton *>("toolButtonDel");

        // No row is selected yet, so Delete must leave both markers.
        del->click();
        QCOMPARE(dialog.lineMarkers().size(), 2);

        add->click();
        QCOMPARE(dialog.lineMarkers().size(), 3);
        // The new third row, index 2, takes the palette colour of index 2 and a value of 0.
        QCOMPARE(dialog.lineMarkers().at(2).color, ColorNames::colorOf(2));
        QCOMPARE(dialog.lineMarkers().at(2).value, 0.0);
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).row(), 2);

        // Deleting row 0 moves "b" up and clears the selection, so the second Delete removes
        // nothing.
        table->selectRow(0);
        del->click();
        QCOMPARE(dialog.lineMarkers().size(), 2);
        QCOMPARE(dialog.lineMarkers().at(0).label, QString("b"));
        QVERIFY(!table->selectionModel()->hasSelection());
        del->click();
        QCOMPARE(dialog.lineMarkers().size(), 2);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestLineMarkers)
#include "tst_linemarkermodel.moc"
