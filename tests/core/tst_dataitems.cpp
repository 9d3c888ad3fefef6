/*
 * Checks the data item records and their conversion to and from a flat variant list. The records
 * covered are the base record's "set" flags, arrays that hold nested items as QVariants, replacing
 * and viewing array slots by kind, and ZoDataWrapper::convListToArray and convArrayToList,
 * including round trips through both. The helpers at the top render a whole array as one line of
 * text, so nested structures compare as plain strings. Warnings are caught by a message handler
 * that is installed only around the call under test and cleared before each test. Fatal contract
 * breaches run in a separate crash host process, because they end the process that hits them.
 */
#include "core/modbusregsarray.h"
#include "core/standardsensor.h"
#include "core/zodataarray.h"
#include "core/zodatawrapper.h"
#include "tests/widgettestmain.h"

#include <QProcess>
#include <QtTest>

namespace {

// Warnings logged while a test runs.
QStringList warnings;

// Message handler that keeps only warning-level text. Debug and other levels are dropped, so only
// the conversion's own warnings reach the comparison.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings.append(text);
}

// Declared ahead because describeItem and describe call each other when an array holds a nested
// array.
QString describe(const ZoDataArray &array);

// The item's kind, values and set attributes in one line, e.g.
// "XY(1,2 name=a style=7)" or "[Y(3)] name=n".
QString describeAttributes(const ZoDataItem &item)
{
    // Attributes always appear in the same order: name, pen, style, timestamp. Only those whose
    // flag is set are shown, so an item with style -1 and no flag shows nothing extra.
    QString text;
    if (item.nameSet)
        text += " name=" + item.name;
    // The pen is shown by its colour name alone, e.g. "#ff0000" for Qt::red.
    if (item.penSet)
        text += " pen=" + item.pen.color().name();
    if (item.styleSet)
        text += " style=" + QString::number(item.style);
    if (item.timestampSet)
        text += " ts=" + item.timestamp.toString(Qt::ISODate);
    return text;
}

// Chooses the rendering by the variant's user type. A nested array recurses through describe, and
// its own attributes follow the closing bracket. Any other type renders as "?", so a foreign entry
// shows up in a comparison instead of vanishing.
QString describeItem(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<ZoDataArray>()) {
        const auto a = v.value<ZoDataArray>();
        return "[" + describe(a) + "]" + describeAttributes(a);
    }
    if (v.userType() == qMetaTypeId<ZoDataXY>()) {
        const auto xy = v.value<ZoDataXY>();
        // QVariant::toString on a double gives its shortest text, so 1.0 renders as "1" and the
        // expected strings can read "XY(1,2)".
        return QString("XY(%1,%2%3)").arg(xy.x.toString(), xy.y.toString(), describeAttributes(xy));
    }
    if (v.userType() == qMetaTypeId<ZoDataY>()) {
        const auto y = v.value<ZoDataY>();
        return QString("Y(%1%2)").arg(y.y.toString(), describeAttributes(y));
    }
    return "?";
}

QString describe(const ZoDataArray &array)
{
    QStringList parts;
    for (const QVariant &v : array.items)
        parts.append(describeItem(v));
    // Items are joined by single spaces; an empty array renders as the empty string.
    return parts.join(' ');
}

ZoDataArray arrayOf(const QList<QVariant> &items)
{
    ZoDataArray a;
    a.items = items;
    return a;
}

// With the default name, pen and style, the item describes with no attributes, as the expected
// strings in the tests show.
QVariant xy(double x, double y, const QString &name = QString(), int style = -1)
{
    return QVariant::fromValue(ZoDataXY(x, y, name, QPen(), style));
}

QVariant yItem(const QVariant &y, const QString &name = QString(), int style = -1,
               const QDateTime &ts = QDateTime())
{
    return QVariant::fromValue(ZoDataY(y, name, QPen(), style, ts));
}

// A UTC instant, so its ISO text ends in "Z" in the expected descriptions.
const QDateTime noon(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

} // namespace

// Covers the item records, the array slot operations, the other record types and the list reading
// and writing of ZoDataWrapper.
class TestDataItems : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void flagsFollowSetters_data();
    void flagsFollowSetters();
    void defaultItemsSetNothing();
    void replaceStoresByKind_data();
    void replaceStoresByKind();
    void itemDataPointer();
    void copiesAreIndependent();
    void extractConvertsSeries();
    void otherRecords();
    void contractBreachIsFatal_data();
    void contractBreachIsFatal();

    void readList_data();
    void readList();
    void writeArray_data();
    void writeArray();
    void roundTrip_data();
    void roundTrip();
};

// Runs before every test function and every data row, so warnings from one row never leak into the
// next comparison.
void TestDataItems::init()
{
    warnings.clear();
}

void TestDataItems::flagsFollowSetters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<int>("style");
    QTest::addColumn<QDateTime>("timestamp");
    QTest::addColumn<QVector<bool>>("flags"); // name, pen, style, timestamp

    // Each row gives the values passed to the four setters and the four flags they must leave.
    QTest::newRow("all set") << "a" << QPen(Qt::red) << 3 << noon
                             << QVector<bool>{true, true, true, true};
    QTest::newRow("defaults clear")
            << "" << QPen() << -1 << QDateTime() << QVector<bool>{false, false, false, false};
    // A style of 0 still counts as set; only -1 clears the style flag. Any non-default pen, here
    // blue, sets the pen flag.
    QTest::newRow("style 0 is set")
            << "" << QPen(Qt::blue) << 0 << QDateTime() << QVector<bool>{false, true, true, false};
}

void TestDataItems::flagsFollowSetters()
{
    QFETCH(QString, name);
    QFETCH(QPen, pen);
    QFETCH(int, style);
    QFETCH(QDateTime, timestamp);
    QFETCH(QVector<bool>, flags);

    // Start from every attribute set, so clearing shows too.
    ZoDataXY item(1.0, 2.0, "n", QPen(Qt::green), 5, noon.addDays(1));
    // Each setter sets or clears its own flag from the value it is given. The "defaults clear" row
    // shows that an empty name, a default QPen, -1 and an invalid timestamp all clear a flag that
    // was set before.
    item.setName(name);
    item.setPen(pen);
    item.setStyle(style);
    item.setTimestamp(timestamp);
    QCOMPARE((QVector<bool>{item.nameSet, item.penSet, item.styleSet, item.timestampSet}), flags);

    // Copies, through the base too, carry the flags along.
    const ZoDataXY copy(item);
    QCOMPARE((QVector<bool>{copy.nameSet, copy.penSet, copy.styleSet, copy.timestampSet}), flags);
    // Converting the XY item to a Y item keeps the style flag that was set or cleared above.
    ZoDataY asY = item;
    QCOMPARE(asY.styleSet, flags[2]);
}

void TestDataItems::defaultItemsSetNothing()
{
    const ZoDataY y;
    const ZoDataXY xy;
    const ZoDataArray array;
    // Checks all three kinds through base pointers, since the flags and the style field live in
    // the base record.
    for (const ZoDataItem *item :
         {static_cast<const ZoDataItem *>(&y), static_cast<const ZoDataItem *>(&xy),
          static_cast<const ZoDataItem *>(&array)}) {
        QVERIFY(!item->nameSet && !item->penSet && !item->styleSet && !item->timestampSet);
        QCOMPARE(item->style, -1);
    }
    QVERIFY(!y.y.isValid());
    QVERIFY(!xy.x.isValid() && !xy.y.isValid());
    QVERIFY(array.items.isEmpty());
}

void TestDataItems::replaceStoresByKind_data()
{
    // The kind number is the value type() returns: 0 array, 1 XY, 2 Y.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typeName");

    QTest::newRow("array") << 0 << "ZoDataArray";
    QTest::newRow("xy") << 1 << "ZoDataXY";
    QTest::newRow("y") << 2 << "ZoDataY";
}

void TestDataItems::replaceStoresByKind()
{
    QFETCH(int, kind);
    QFETCH(QString, typeName);

    ZoDataArray nested = arrayOf({xy(1, 2)});
    nested.setName("inner");
    const ZoDataXY xyItem(3.0, 4.0, "p");
    const ZoDataY yValue(5.0, "q");
    const ZoDataItem *items[] = {&nested, &xyItem, &yValue};
    // Confirms that the table order matches type(), so items[kind] really is the record of that
    // kind.
    QCOMPARE(items[kind]->type(), kind);

    // Slot 0 holds the other kind first, so the replacement shows.
    ZoDataArray array = arrayOf({kind == 2 ? xy(9, 9) : yItem(9), yItem(8)});
    // replace takes a base pointer and stores a variant of the concrete type chosen by type(). It
    // overwrites the slot, so the size stays 2.
    array.replace(0, items[kind]);
    QCOMPARE(array.items.size(), 2);
    QCOMPARE(array.itemType(0), kind);
    QCOMPARE(array.isItemArray(0), kind == 0);
    // The stored variant's type name must be the concrete class, not the base.
    QCOMPARE(QString(QMetaType::typeName(array.items[0].userType())), typeName);
    const QString stored = describeItem(array.items[0]);
    // The expected texts are indexed by kind; the nested array keeps its name after the brackets.
    QCOMPARE(stored, QStringList({"[XY(1,2)] name=inner", "XY(3,4 name=p)", "Y(5 name=q)"})[kind]);
}

void TestDataItems::itemDataPointer()
{
    ZoDataArray array = arrayOf({xy(1, 2, "first"), xy(3, 4, "second"), yItem(5),
                                 QVariant::fromValue(arrayOf({yItem(6)}))});

    // itemDataPointer fills one view record per kind from the slot and returns it. Both XY slots
    // therefore get the same pointer, and the second call overwrites what the first showed.
    ZoDataItem *first = array.itemDataPointer(0);
    ZoDataItem *second = array.itemDataPointer(1);
    QCOMPARE(first, second); // one view record per kind
    QCOMPARE(first->type(), 1);
    QCOMPARE(second->name, QString("second"));
    QCOMPARE(static_cast<ZoDataXY *>(second)->x.toDouble(), 3.0);

    // Changes through the pointer stay in the view.
    second->setName("changed");
    QCOMPARE(array.items[1].value<ZoDataXY>().name, QString("second"));

    // A Y slot uses a separate view record from the XY one.
    ZoDataItem *y = array.itemDataPointer(2);
    QVERIFY(y && y != first);
    QCOMPARE(y->type(), 2);

    // A nested array has no view record, so the result is null, yet isItemArray and itemType still
    // report kind 0.
    QCOMPARE(array.itemDataPointer(3), nullptr);
    QVERIFY(array.isItemArray(3));
    QCOMPARE(array.itemType(3), 0);
}

void TestDataItems::copiesAreIndependent()
{
    ZoDataArray source = arrayOf({xy(1, 2), QVariant::fromValue(arrayOf({yItem(3)}))});
    source.setStyle(4);
    // The copy constructor must carry the type ids, the style flag and the nested items.
    ZoDataArray copy(source);
    QCOMPARE(copy.arrayTypeId, source.arrayTypeId);
    QCOMPARE(copy.xyTypeId, source.xyTypeId);
    QCOMPARE(copy.yTypeId, source.yTypeId);
    QVERIFY(copy.styleSet);
    QCOMPARE(describe(copy), describe(source));

    // Removing, appending and replacing in the copy must leave the source unchanged, both its top
    // level and its nested array.
    copy.items.removeFirst();
    copy.items.append(yItem(7));
    const ZoDataY other(8.0, "r");
    copy.replace(0, &other);
    QCOMPARE(describe(source), QString("XY(1,2) [Y(3)]"));

    // Covers the assignment operator separately from the copy constructor.
    ZoDataArray assigned;
    assigned = source;
    QCOMPARE(describe(assigned), describe(source));
    QCOMPARE(assigned.style, 4);
}

void TestDataItems::extractConvertsSeries()
{
    const ZoDataY item;
    const QVariant doubles = QVariant::fromValue(QVector<double>{1.7, -2.9, 300.0});
    // Each element is converted to the target type: 1.7 becomes 1 and -2.9 becomes -2, so doubles
    // are truncated toward zero.
    QCOMPARE(item.extractFromVariant<QVector<qint16>>(doubles), (QVector<qint16>{1, -2, 300}));
    // A qint32 of 258 ends up as 2 in a qint8, which is 258 modulo 256.
    QCOMPARE(item.extractFromVariant<QVector<qint8>>(QVariant::fromValue(QVector<qint32>{258})),
             QVector<qint8>{2});
}

void TestDataItems::otherRecords()
{
    // The sensor's kind depends on which constructor is used: none gives 1, one number gives 2,
    // two numbers give 0.
    const StandardSensor none;
    QCOMPARE(none.kind, 1);
    const StandardSensor one(2.5);
    QCOMPARE(one.kind, 2);
    QCOMPARE(one.firstValue, 2.5); // the one number stays readable
    QCOMPARE(one.secondValue, 0.0);
    const StandardSensor two(1.5, -3.0);
    QCOMPARE(two.kind, 0);
    QCOMPARE(two.firstValue, 1.5);
    QCOMPARE(two.secondValue, -3.0);
    QVERIFY(two.firstText.isEmpty() && two.secondText.isEmpty());

    // A register array starts with number and mode 0 and the type given to the constructor; a copy
    // keeps the mode and registers set later.
    ModBusRegsArray regs(ModBusRegsArray::HoldingRegisters);
    QCOMPARE(regs.number, 0);
    QCOMPARE(regs.mode, 0);
    QCOMPARE(regs.type, int(ModBusRegsArray::HoldingRegisters));
    regs.setMode(ModBusRegsArray::WriteMode);
    regs.registers = {1, 2};
    const ModBusRegsArray copy(regs);
    QCOMPARE(copy.mode, int(ModBusRegsArray::WriteMode));
    QCOMPARE(copy.registers, (QVector<quint16>{1, 2}));
}

void TestDataItems::contractBreachIsFatal_data()
{
    // The mode is the argument handed to the crash host, and the message is text its standard
    // error must contain.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");

    QTest::newRow("itemType of a foreign variant") << "itemtype"
                                                   << "ZoDataArray::itemType: unknown item type";
    QTest::newRow("replace with an unknown kind")
            << "replace"
            << "ZoDataArray::replace( int, ZoDataItem*): unknown type";
    // Only the start of the message is given; the rest of the line is not compared.
    QTest::newRow("slot out of range") << "range"
                                       << "ZoDataArray::itemDataPointer: index 1";
    QTest::newRow("writing a foreign variant") << "write"
                                               << "ZoDataWrapper::convArrayToList: unknown type";
}

// The fatal paths end the process, so each runs in the crash host.
void TestDataItems::contractBreachIsFatal()
{
    QFETCH(QString, mode);
    QFETCH(QString, message);

    // CRASHHOST_PATH is supplied by the build; the single argument selects which breach the host
    // commits.
    QProcess host;
    host.start(CRASHHOST_PATH, {mode});
    // Waits up to 60 seconds. The host must end by crashing, so a normal exit fails the row. On
    // failure the captured error text is printed.
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TestDataItems::readList_data()
{
    // Flat format: one number opens a Y item and two numbers open an XY item. A following string
    // sets the name, a QPen sets the pen, an int sets the style and a QDateTime sets the
    // timestamp. A null QVariant closes an item, and a nested QVariantList is a nested array.
    QTest::addColumn<QVariantList>("list");
    QTest::addColumn<QString>("items");
    QTest::addColumn<bool>("warns");

    const QVariant none;
    QTest::newRow("empty") << QVariantList() << "" << false;
    QTest::newRow("xy then y") << QVariantList{1.0, 2.0, 3.0} << "XY(1,2) Y(3)" << false;
    // An int at the head of an item is a value, not a style: {5, "a"} reads as Y(5) named "a".
    QTest::newRow("int head is a value") << QVariantList{5, "a"} << "Y(5 name=a)" << false;
    QTest::newRow("style") << QVariantList{1.0, 2.0, 7} << "XY(1,2 style=7)" << false;
    // An int followed by a name starts a new item: in {1, 2, 7, "b"}, the 7 becomes Y(7 name=b)
    // rather than the style of XY(1,2).
    QTest::newRow("int before a name heads the next item")
            << QVariantList{1.0, 2.0, 7, "b"} << "XY(1,2) Y(7 name=b)" << false;
    QTest::newRow("separators") << QVariantList{1.0, none, 2.0, none} << "Y(1) Y(2)" << false;
    QTest::newRow("all attributes")
            << QVariantList{1.0, 2.0, "n", QVariant::fromValue(QPen(Qt::red)), 3, noon}
            << "XY(1,2 name=n pen=#ff0000 style=3 ts=2026-12-14T12:00:00Z)" << false;
    QTest::newRow("nested named array") << QVariantList{QVariantList{1.0, 2.0}, "n", 3.0, none}
                                        << "[XY(1,2)] name=n Y(3)" << false;
    // Each item starts with no attributes. After XY(1,2) takes "a" and style 4, the next pair 3, 4
    // gets none, and 5.0 followed by "b" starts a named Y item.
    QTest::newRow("absent attributes do not carry over")
            << QVariantList{1.0, 2.0, "a", 4, 3.0, 4.0, 5.0, "b", 6.0, none}
            << "XY(1,2 name=a style=4) XY(3,4) Y(5 name=b) Y(6)" << false;
    // A name with no item before it fails the whole conversion: the result is empty and one
    // warning is logged.
    QTest::newRow("leading name") << QVariantList{"a", 1.0, 2.0} << "" << true;
    // After a separator, the stray "x" is skipped with a warning and reading resumes at 3.0.
    QTest::newRow("stray entry mid-list is passed over")
            << QVariantList{1.0, 2.0, none, "x", 3.0, none} << "XY(1,2) Y(3)" << true;
}

void TestDataItems::readList()
{
    QFETCH(QVariantList, list);
    QFETCH(QString, items);
    QFETCH(bool, warns);

    // The handler covers only the conversion call, so output from the rest of the test is not
    // collected.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const ZoDataArray array = ZoDataWrapper::convListToArray(list);
    qInstallMessageHandler(previous);

    QCOMPARE(describe(array), items);
    // A warning row must log exactly one warning with this text; other rows must log none.
    QCOMPARE(warnings,
             warns ? QStringList{"ZoDataWrapper::convListToArray: conversion failed"}
                   : QStringList());
    // The top-level array never takes a name or style from the list.
    QVERIFY(!array.nameSet && !array.styleSet);
}

void TestDataItems::writeArray_data()
{
    QTest::addColumn<ZoDataArray>("array");
    QTest::addColumn<QVariantList>("list");

    const QVariant none;
    ZoDataArray nested = arrayOf({xy(1, 2)});
    nested.setName("n");
    QTest::newRow("empty") << ZoDataArray() << QVariantList();
    // Each unnamed Y is followed by a null separator. Without it, the next value would be read as
    // the Y's second coordinate.
    QTest::newRow("plain y items are closed")
            << arrayOf({yItem(1.0), yItem(2.0)}) << QVariantList{1.0, none, 2.0, none};
    // The name already ends the first item, so no separator follows it.
    QTest::newRow("named y then plain y")
            << arrayOf({yItem(1.0, "a"), yItem(2.0)}) << QVariantList{1.0, "a", 2.0, none};
    QTest::newRow("xy with all attributes")
            << arrayOf({QVariant::fromValue(ZoDataXY(1.0, 2.0, "n", QPen(Qt::red), 3, noon))})
            << QVariantList{1.0, 2.0, "n", QVariant::fromValue(QPen(Qt::red)), 3, noon};
    // An empty name is written before the style. A bare {1.0, 7} would read back as XY(1,7).
    // QString("") is an empty string, not a null one, so the expected type matches.
    QTest::newRow("styled y gets an empty name")
            << arrayOf({yItem(1.0, QString(), 7)}) << QVariantList{1.0, QString(""), 7};
    // A nested array is written as a nested list followed by the array's own name.
    QTest::newRow("nested named array") << arrayOf({QVariant::fromValue(nested)})
                                        << QVariantList{QVariant(QVariantList{1.0, 2.0}), "n"};
}

void TestDataItems::writeArray()
{
    QFETCH(ZoDataArray, array);
    QFETCH(QVariantList, list);

    const QVariantList written = ZoDataWrapper::convArrayToList(array);
    QCOMPARE(written.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        // The types are compared first because QVariant equality converts between types, so 1 and
        // 1.0 would otherwise pass as equal.
        QCOMPARE(written[i].userType(), list[i].userType());
        QCOMPARE(written[i], list[i]);
    }
}

void TestDataItems::roundTrip_data()
{
    QTest::addColumn<ZoDataArray>("array");

    // Values are doubles: an int value straight after an attribute would
    // read back as a style.
    ZoDataArray inner = arrayOf({xy(1, 2, "deep"), yItem(3.0)});
    // The nested arrays carry their own style and name, which the round trip must keep.
    inner.setStyle(2);
    ZoDataArray outer = arrayOf({QVariant::fromValue(inner), yItem(4.0, "after")});
    outer.setName("outer");
    QTest::newRow("nested named arrays")
            << arrayOf({xy(0, 0), QVariant::fromValue(outer), yItem(5.0)});
    QTest::newRow("named item, then one without")
            << arrayOf({xy(1, 2, "a", 4), xy(3, 4), yItem(5.0, "b"), yItem(6.0)});
    // Relies on the empty-name rule shown in the writing rows for the style to come back as a
    // style.
    QTest::newRow("styled y") << arrayOf({yItem(1.0, QString(), 7), yItem(2.0)});
    // A timestamp-only Y checks that the timestamp closes the item before the XY values that
    // follow.
    QTest::newRow("time-stamped y then xy") << arrayOf({yItem(1.0, QString(), -1, noon), xy(2, 3)});
}

void TestDataItems::roundTrip()
{
    QFETCH(ZoDataArray, array);

    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // Writing and then reading must rebuild the same description without a single warning.
    const ZoDataArray back = ZoDataWrapper::convListToArray(ZoDataWrapper::convArrayToList(array));
    qInstallMessageHandler(previous);
    QCOMPARE(describe(back), describe(array));
    QVERIFY(warnings.isEmpty());
}

// Expands to the test's main function from widgettestmain.h.
VARNEX_WIDGET_TEST_MAIN(TestDataItems)
#include "tst_dataitems.moc"
