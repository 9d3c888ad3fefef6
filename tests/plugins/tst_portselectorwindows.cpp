/*
 * Drives the port selector's channel grid (WMain) and options window (WOptions) offscreen and
 * checks what they show and emit. channelGrid replays a ";"-separated script of calls and clicks
 * on one shown WMain. It records each chanChanged and selectedChanged as text, then compares the
 * grid, as rendered by describe(), as one compact string per row. The options tests go through
 * OptionsRig, which builds a PortSelector, takes its options window, writes values into the
 * module's table and has the window read them. Each test then edits the window, presses Ok or
 * Cancel, and compares the module's table and the window.
 */
#include "plugins/portselector/channelwidget.h"
#include "plugins/portselector/portselector.h"
#include "plugins/portselector/wmain.h"
#include "plugins/portselector/woptions.h"
#include "tests/plugins/bittext.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

// The switch module's channel grid and options window, offscreen, as the
// module creates and joins them.
class TestPortSelectorWindows : public QObject
{
    Q_OBJECT

private slots:
    void channelGrid_data();
    void channelGrid();
    void optionsRead_data();
    void optionsRead();
    void optionsOk_data();
    void optionsOk();
    void optionsCancel();
};

namespace {

QTableWidget *tableOf(QWidget *window)
{
    // Both windows keep their grid in a child named "tableWidget"; a window without it gives null
    // here, and every caller uses the result without a check.
    return window->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

ChannelWidget *cellOf(QWidget *window, int row)
{
    // Column 0 of each row holds the cell; qobject_cast yields null if that cell is missing or is
    // not a ChannelWidget.
    return qobject_cast<ChannelWidget *>(tableOf(window)->cellWidget(row, 0));
}

bool isLit(ChannelWidget *cell)
{
    // Loaded once per process; both images are converted to premultiplied ARGB so the comparison
    // below goes pixel by pixel and does not depend on the format the icon or the resource happens
    // to use.
    static const QImage lit = QImage(QStringLiteral(":/icons/shinebutton_16x16.png"))
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = cell->radioButton()->icon().pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    // A lamp counts as lit only if the radio button's 16x16 icon matches the lamp image exactly;
    // any other icon, or none, reads as off.
    return shown == lit;
}

// Each row as "<label><selected x or -><radio e(nabled) or d><checked * or .>
// <lamp L or u>", space-separated.
QString describe(WMain &window)
{
    QStringList rows;
    for (int row = 0; row < tableOf(&window)->rowCount(); ++row) {
        ChannelWidget *cell = cellOf(&window, row);
        const auto *label = cell->findChild<QLabel *>(QStringLiteral("label"));
        // For example, row 4 at the end of "operator switches" gives "4:xe*L", meaning selected,
        // radio enabled, checked and lit; the expected strings show labels ending in ':'.
        rows << label->text() + (cell->isSelected() ? 'x' : '-')
                        + (cell->radioButton()->isEnabled() ? 'e' : 'd')
                        + (cell->isChecked() ? '*' : '.') + (isLit(cell) ? 'L' : 'u');
    }
    // An empty table yields an empty string, which is what the "no rows" and "negative count"
    // cases expect.
    return rows.join(QLatin1Char(' '));
}

} // namespace

void TestPortSelectorWindows::channelGrid_data()
{
    // The verbs are: "num n" sets the row count, "chan n" switches to channel n, "select bits"
    // sets the selection, and "box n" or "radio n" clicks row n's check box or radio button; n
    // counts rows from 0.
    QTest::addColumn<QString>("steps"); // ";"-separated
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("signalsSeen");

    QTest::newRow("new column") << "num 4"
                                << "1:-d.u 2:-d.u 3:-d.u 4:-d.u" << QStringList();
    // "chan 2" checks the third row, labelled 3, so channel numbers are row indexes; the checked,
    // lit row is kept when "num 6" rebuilds the grid.
    QTest::newRow("on row survives a rebuild")
            << "num 4;chan 2;num 6"
            << "1:-d.u 2:-d.u 3:-d*L 4:-d.u 5:-d.u 6:-d.u" << QStringList();
    QTest::newRow("on row gone with its row") << "num 4;chan 2;num 2"
                                              << "1:-d.u 2:-d.u" << QStringList();
    QTest::newRow("no rows") << "num 4;num 0"
                             << "" << QStringList();
    // A count below zero ends up like zero: no rows at all.
    QTest::newRow("negative count") << "num 4;num -1"
                                    << "" << QStringList();
    // The exclusive group keeps its checked button: no lamp, still checked.
    QTest::newRow("failed switch") << "num 3;chan 1;chan -1"
                                   << "1:-d.u 2:-d*u 3:-d.u" << QStringList();
    // The rebuild lights the row that "chan 1" checked, even though the later "chan -1" left it
    // unlit.
    QTest::newRow("failed switch, then a rebuild") << "num 3;chan 1;chan -1;num 3"
                                                   << "1:-d.u 2:-d*L 3:-d.u" << QStringList();
    // The second selection is three bits long, so only rows 1 to 3 take its bits, and rows 4 and 5
    // keep their earlier 1s; the result is selected rows 2, 4 and 5. A selected row's radio is
    // enabled, and every other row's radio is disabled.
    QTest::newRow("short selection") << "num 5;select 11111;select 010"
                                     << "1:-d.u 2:xe.u 3:-d.u 4:xe.u 5:xe.u" << QStringList();
    // Of the eight bits, only the first five reach the five rows; the rest are dropped.
    QTest::newRow("long selection") << "num 5;select 10101011"
                                    << "1:xe.u 2:-d.u 3:xe.u 4:-d.u 5:xe.u" << QStringList();
    // Clicking row 1's box selects it and announces the whole selection once, as "010".
    QTest::newRow("operator selects")
            << "num 3;box 1"
            << "1:-d.u 2:xe.u 3:-d.u" << QStringList{"selectedChanged 010"};
    // A checked radio button stays checked, disabled.
    QTest::newRow("operator clears a selection")
            << "num 3;box 1;radio 1;box 1"
            << "1:-d.u 2:-d*L 3:-d.u"
            << QStringList{"selectedChanged 010", "chanChanged 1 lit 0", "selectedChanged 000"};
    // Clicking a radio that is already checked emits chanChanged again. On the first click the
    // lamp is still off when the signal fires; on the second it is lit.
    const QStringList twice{"chanChanged 3 lit 0", "chanChanged 3 lit 1"};
    QTest::newRow("operator switches") << "num 4;select 0001;radio 3;radio 3"
                                       << "1:-d.u 2:-d.u 3:-d.u 4:xe*L" << twice;
}

void TestPortSelectorWindows::channelGrid()
{
    QFETCH(QString, steps);
    QFETCH(QString, rows);
    QFETCH(QStringList, signalsSeen);

    WMain window;
    window.show();
    QStringList seen;
    // Reads the lamp at the moment the signal fires, not after the whole script; the channel
    // number is used as a row index.
    connect(&window, &WMain::chanChanged, this, [&](int ch) {
        seen << QStringLiteral("chanChanged %1 lit %2").arg(ch).arg(isLit(cellOf(&window, ch)));
    });
    connect(&window, &WMain::selectedChanged, this,
            [&](const QBitArray &b) { seen << QStringLiteral("selectedChanged ") + bitText(b); });
    for (const QString &step : steps.split(QLatin1Char(';'))) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        // section(' ', 1) keeps everything after the first space; a step with any other verb is
        // skipped.
        const QString argument = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("num"))
            window.setChanNum(argument.toInt());
        else if (verb == QLatin1String("chan"))
            window.setChan(argument.toInt());
        else if (verb == QLatin1String("select"))
            window.setSeletedChannels(bits(argument));
        else if (verb == QLatin1String("box"))
            QTest::mouseClick(cellOf(&window, argument.toInt())->checkBox(), Qt::LeftButton);
        else if (verb == QLatin1String("radio"))
            QTest::mouseClick(cellOf(&window, argument.toInt())->radioButton(), Qt::LeftButton);
    }
    QCOMPARE(describe(window), rows);
    QCOMPARE(seen, signalsSeen);
}

namespace {

// The options window as the module makes it, on the module's table.
struct OptionsRig
{
    OptionsRig()
    {
        // setup() runs before the window is requested, so the window starts from the table as
        // setup leaves it.
        module.setup();
        // The rig owns the window through the unique_ptr; the cast gives the tests readOptions and
        // buttonBox.
        window.reset(static_cast<WOptions *>(module.getWOptions(nullptr)));
        window->show();
    }
    void set(const ModuleOptions &values)
    {
        // insert overwrites keys already in the table and leaves every other key as it was.
        module.withOptions([&](ModuleOptions &table) {
            for (auto it = values.begin(); it != values.end(); ++it)
                table.insert(it.key(), it.value());
        });
        // The window was built in the constructor, so it shows the new values only after
        // readOptions.
        window->readOptions();
    }
    QCheckBox *box(int row) const
    {
        // In the options grid, column 0 of each row holds a plain QCheckBox rather than a
        // ChannelWidget.
        return qobject_cast<QCheckBox *>(tableOf(window.get())->cellWidget(row, 0));
    }
    // Each row as "<text>:<checked x or -><enabled e or d>".
    QString rows() const
    {
        QStringList texts;
        for (int row = 0; row < tableOf(window.get())->rowCount(); ++row)
            texts << box(row)->text() + QLatin1Char(':') + (box(row)->isChecked() ? 'x' : '-')
                            + (box(row)->isEnabled() ? 'e' : 'd');
        return texts.join(QLatin1Char(' '));
    }
    template<typename T>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Declared before window, so the window is destroyed first, while the module it came from
    // still exists.
    PortSelector module{0};
    std::unique_ptr<WOptions> window;
};

} // namespace

void TestPortSelectorWindows::optionsRead_data()
{
    QTest::addColumn<ModuleOptions>("options");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("availableMax");
    QTest::addColumn<QString>("type");

    // Eight channels with 6 available: rows 7 and 8 are disabled, and bits "1011" check rows 1, 3
    // and 4. The spin box shows 6, with channum 8 as its maximum.
    const ModuleOptions full{{"channum", 8},
                             {"chanselected", bits("1011")},
                             {"channummax", 6},
                             {"delay", 500},
                             {"switchtype", "leoni"}};
    QTest::newRow("eight channels")
            << full
            << "Channel 1:xe Channel 2:-e Channel 3:xe Channel 4:xe Channel 5:-e Channel 6:-e "
               "Channel 7:-d Channel 8:-d"
            << 6 << 8 << "leoni";
    ModuleOptions capital = full;
    // The type is matched with case: "Leoni" falls back to "classic", just like an unknown name.
    // With channum 2, the spin box's maximum and shown value both become 2, and only the first bit
    // of "1011" has a row.
    capital.insert("switchtype", "Leoni");
    capital.insert("channum", 2);
    const QString twoRows = QStringLiteral("Channel 1:xe Channel 2:-e");
    QTest::newRow("capital Leoni") << capital << twoRows << 2 << 2 << "classic";
    ModuleOptions unknown = capital;
    unknown.insert("switchtype", "fast");
    QTest::newRow("unknown type") << unknown << twoRows << 2 << 2 << "classic";
}

void TestPortSelectorWindows::optionsRead()
{
    QFETCH(ModuleOptions, options);
    QFETCH(QString, rows);
    QFETCH(int, available);
    QFETCH(int, availableMax);
    QFETCH(QString, type);

    OptionsRig rig;
    rig.set(options);
    QCOMPARE(rig.rows(), rows);
    QCOMPARE(rig.child<QSpinBox>("channummax")->value(), available);
    QCOMPARE(rig.child<QSpinBox>("channummax")->maximum(), availableMax);
    // text() includes the spin box's " ms" suffix.
    QCOMPARE(rig.child<QSpinBox>("delay")->text(), QStringLiteral("500 ms"));
    QCOMPARE(rig.child<QComboBox>("switchtype")->currentText(), type);
}

void TestPortSelectorWindows::optionsOk_data()
{
    QTest::addColumn<int>("chanNum"); // announced by the module before Ok
    QTest::addColumn<int>("available"); // typed before Ok
    QTest::addColumn<QString>("rowsBeforeOk");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("storedMax");

    // Lowering "number available" disables rows at once; their marks still go in.
    QTest::newRow("fewer available")
            << 8 << 2
            << "Channel 1:xe Channel 2:-e Channel 3:xd Channel 4:xd Channel 5:-d Channel 6:-d "
               "Channel 7:-d Channel 8:-d"
            << "10110000" << 2;
    // With chanNum -1 the grid is empty, so Ok stores an empty selection; the typed 6 is still
    // stored as the maximum.
    QTest::newRow("no device") << -1 << 6 << ""
                               << "" << 6;
}

// Ok stores the four edited keys, and only then announces the change; the
// switch type of an unknown option becomes "classic".
void TestPortSelectorWindows::optionsOk()
{
    QFETCH(int, chanNum);
    QFETCH(int, available);
    QFETCH(QString, rowsBeforeOk);
    QFETCH(QString, selected);
    QFETCH(int, storedMax);

    OptionsRig rig;
    rig.set({{"channum", 8},
             {"chanselected", bits("1011")},
             {"channummax", 6},
             {"delay", 500},
             {"switchtype", "fast"}});
    // Emitted straight from the test, as if the module had learned the channel count; the window
    // rebuilds its rows from it before the edits below.
    emit rig.module.chanNumUpdated(chanNum);
    rig.child<QSpinBox>("channummax")->setValue(available);
    rig.child<QSpinBox>("delay")->setValue(120);
    QCOMPARE(rig.rows(), rowsBeforeOk);

    const ModuleOptions before = *rig.module.getOptions();
    ModuleOptions announced;
    // Copies the table at the moment changed fires; announced matching expected therefore shows
    // the table was already written when the change was announced.
    connect(rig.window.get(), &WAbstractOptions::changed, this,
            [&] { announced = rig.module.withOptions([](ModuleOptions &t) { return t; }); });
    rig.window->buttonBox.button(QDialogButtonBox::Ok)->click();

    // Only these four keys differ from before; channum stays 8 even though the module announced
    // another count.
    ModuleOptions expected = before;
    expected.insert("delay", 120);
    expected.insert("chanselected", bits(selected));
    expected.insert("switchtype", "classic");
    expected.insert("channummax", storedMax);
    QCOMPARE(announced, expected);
    QCOMPARE(*rig.module.getOptions(), expected);
}

void TestPortSelectorWindows::optionsCancel()
{
    OptionsRig rig;
    rig.set({{"channum", 3}, {"chanselected", bits("100")}, {"channummax", 3}});
    // Edits a box, the spin box and the combo, so the checks below show that Cancel reverts each
    // kind of field.
    rig.box(1)->setChecked(true);
    rig.child<QSpinBox>("channummax")->setValue(1);
    rig.child<QComboBox>("switchtype")->setCurrentIndex(2);
    const ModuleOptions before = *rig.module.getOptions();
    // Cancel leaves the table untouched, and the window goes back to the table's values: row 2
    // unchecked, 3 available, type "classic".
    rig.window->buttonBox.button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(*rig.module.getOptions(), before);
    QCOMPARE(rig.rows(), QStringLiteral("Channel 1:xe Channel 2:-e Channel 3:-e"));
    QCOMPARE(rig.child<QSpinBox>("channummax")->value(), 3);
    QCOMPARE(rig.child<QComboBox>("switchtype")->currentText(), QStringLiteral("classic"));
}

VARNEX_WIDGET_TEST_MAIN(TestPortSelectorWindows)
#include "tst_portselectorwindows.moc"
