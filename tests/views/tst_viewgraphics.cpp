#include "app/apppaths.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"
#include "views/graphfilereader.h"
#include "views/graphic.h"
#include "views/viewgraphics.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Three curves of two points: the file most cases start from.
const QByteArray threeCurves = "Time;A;B;C\n"
                               "2020-01-02T03:04:05.000;1.5;2;3\n"
                               "2020-01-02T03:04:06.000;4;5;6\n";

// A viewer answering through a scripted prompt, with files in a directory
// of its own.
class ViewerFixture
{
public:
    ViewerFixture()
        : viewer(nullptr, &prompt)
    {
        plot = viewer.findChild<Graphic *>()->plot();
        list = viewer.findChild<QListWidget *>();
        fileEdit = viewer.findChild<QLineEdit *>(QStringLiteral("lineEditFile"));
    }

    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

    // The file is read on a pool thread: waits until it is shown or refused,
    // with a generous bound for a loaded machine.
    void open(const QString &path)
    {
        prompt.answer(path);
        viewer.onLoadData();
        QVERIFY(QTest::qWaitFor([this] { return !viewer.isLoading(); }, 60000));
    }

    void save(const QString &path)
    {
        prompt.answer(path);
        viewer.onSaveData();
    }

    QAction *action(const QString &text) const
    {
        for (QAction *action : viewer.findChildren<QAction *>()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    ScriptedPrompt prompt;
    ViewGraphics viewer;
    QCustomPlot *plot = nullptr;
    QListWidget *list = nullptr;
    QLineEdit *fileEdit = nullptr;
};

QStringList rowNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

void setExportSettings(bool quoted, bool title, const QString &delimiter)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/auxiliary/graphics_csv_quoted"), quoted);
    settings.setValue(QStringLiteral("/auxiliary/graphics_csv_title"), title);
    settings.setValue(QStringLiteral("/auxiliary/graphics_csv_delimiter"), delimiter);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `write` as if the disk filled up after `bytes`: a file-size limit,
// with the signal that would end the process ignored.
template<class Write>
void withFileSizeLimit(rlim_t bytes, Write write)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = bytes;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    write();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

GraphSensorData record(const QString &name, const QVector<double> &values)
{
    GraphSensorData data;
    data.name = name;
    data.graphData.reset(new QCPGraphDataContainer);
    for (int i = 0; i < values.size(); ++i)
        data.graphData->add(QCPGraphData(1.6e9 + i, values.at(i)));
    return data;
}

} // namespace

class TestViewGraphics : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(settingsFilePath()); }
    void cleanupTestCase() { QFile::remove(settingsFilePath()); }

    void opensAFileThroughItsDialog()
    {
        ViewerFixture f;
        const QString path = f.write("graph.csv", threeCurves);
        f.open(path);

        const ScriptedPrompt::Request asked = f.prompt.requests().value(0);
        QCOMPARE(asked.kind, QStringLiteral("open"));
        QCOMPARE(asked.title, QStringLiteral("Open File"));
        QCOMPARE(asked.text, QStringLiteral("Data files (*.csv)"));
        QCOMPARE(asked.folder, userDefaultPath());

        QCOMPARE(f.fileEdit->text(), path);
        QCOMPARE(rowNames(f.list), QStringList({"A", "B", "C"}));
        QCOMPARE(f.plot->graphCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.list->item(i)->checkState(), Qt::Checked);
            QCOMPARE(f.plot->graph(i)->name(), f.list->item(i)->text());
            QCOMPARE(f.plot->graph(i)->dataCount(), 2);
            QCOMPARE(f.plot->graph(i)->data(), f.viewer.records().at(i).graphData);
        }
        QCOMPARE(f.plot->graph(0)->data()->at(1)->value, 4.0);
    }

    // Every refusal leaves the shown file as it was.
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no such file
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("error");

        QTest::newRow("4 value titles")
                << QByteArray("Time;A;B;C;D\n") << "File format is not valid."
                << "";
        QTest::newRow("a field too many")
                << QByteArray("Time;A;B;C\n2020-01-02T03:04:05.000;1;2;3;4\n") << ""
                << "Invalid file";
        QTest::newRow("a field too few")
                << QByteArray("Time;A;B;C\n2020-01-02T03:04:05.000;1;2\n") << ""
                << "Invalid file";
        QTest::newRow("a time that does not parse")
                << QByteArray("Time;A;B;C\n2020-01-02 03:04:05;1;2;3\n") << ""
                << "Invalid file";
        QTest::newRow("empty file") << QByteArray("") << ""
                                    << "The file %1 is empty.";
        QTest::newRow("no such file") << QByteArray() << ""
                                      << "Cannot read the file %1: No such file or directory";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, box);
        QFETCH(QString, error);

        ViewerFixture f;
        const QString shown = f.write("shown.csv", threeCurves);
        f.open(shown);
        QSignalSpy errors(&f.viewer, &ViewGraphics::errorMessage);
        const QString path = f.dir.filePath("refused.csv");
        if (!content.isNull())
            f.write("refused.csv", content);
        f.open(path);

        if (box.isEmpty()) {
            QCOMPARE(f.prompt.requests().size(), 2);
        } else {
            QCOMPARE(f.prompt.requests().size(), 3);
            QCOMPARE(f.prompt.requests().last().kind, QStringLiteral("warning"));
            QCOMPARE(f.prompt.requests().last().title, QStringLiteral("Error"));
            QCOMPARE(f.prompt.requests().last().text, box);
        }
        QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(errors.first().first().toString(), error.arg(path));
        QCOMPARE(f.fileEdit->text(), shown);
        QCOMPARE(rowNames(f.list), QStringList({"A", "B", "C"}));
        QCOMPARE(f.plot->graphCount(), 3);
        QCOMPARE(f.viewer.records().size(), 3);
    }

    void valuesBoundTheRead_data()
    {
        QTest::addColumn<int>("rows"); // of three empty cells; -1: as many as fit the bytes
        QTest::addColumn<bool>("lastLineEnd");
        QTest::addColumn<int>("status");

        QTest::newRow("empty cells up to the byte limit")
                << -1 << true << int(GraphFileContent::TooManyValues);
        QTest::newRow("at the value limit") << 100 << true << int(GraphFileContent::Ok);
        QTest::newRow("at the value limit, no last line end")
                << 100 << false << int(GraphFileContent::Ok);
        QTest::newRow("one row past the value limit")
                << 101 << false << int(GraphFileContent::TooManyValues);
    }

    // Within limits scaled down (4 KiB, 300 values): a file is refused by
    // the values it would give, however few bytes they take, and one within
    // the limit gives every value.
    void valuesBoundTheRead()
    {
        QFETCH(int, rows);
        QFETCH(bool, lastLineEnd);
        QFETCH(int, status);

        constexpr qint64 maxBytes = 4096;
        constexpr qint64 maxValues = 300;
        const QByteArray header = "Time;A;B;C\n";
        const QByteArray row = "2024-03-01T12:00:00.000;;;\n";
        QByteArray bytes = header;
        const int count = rows >= 0 ? rows : int((maxBytes - header.size()) / row.size());
        for (int r = 0; r < count; ++r)
            bytes += row;
        if (!lastLineEnd)
            bytes.chop(1);
        QVERIFY(bytes.size() <= maxBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cells.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();

        const GraphFileContent content = readGraphFile(path, maxBytes, maxValues);
        QCOMPARE(int(content.status), status);
        if (status != GraphFileContent::Ok) {
            QVERIFY(content.records.isEmpty());
            return;
        }
        QCOMPARE(content.records.size(), 3);
        for (const GraphSensorData &record : content.records) {
            QCOMPARE(record.graphData->size(), count);
            QCOMPARE(record.graphData->at(count - 1)->value, 0.0);
        }
    }

    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "bytes", "fifo", "link" to the device, "sparse"
        QTest::addColumn<QByteArray>("content"); // of "bytes"
        QTest::addColumn<QString>("message"); // a part of the one error message

        QByteArray manyTitles = "Time";
        for (int c = 0; c < maxGraphColumns + 3; ++c)
            manyTitles += ";S" + QByteArray::number(c);
        const QByteArray separators(1024 * 1024, ';');

        QTest::newRow("more columns than the viewer shows") << "many.csv"
                                                            << "bytes" << manyTitles + '\n'
                                                            << "more than 3072 value columns";
        QTest::newRow("separators only") << "separators.csv"
                                         << "bytes" << separators << "more than 3072 value columns";
        QTest::newRow("a row of separators only") << "row.csv"
                                                  << "bytes"
                                                  << "Time;A;B;C\n" + separators << "Invalid file";
        QTest::newRow("a FIFO") << "fifo.csv"
                                << "fifo" << QByteArray() << "not a regular file";
        QTest::newRow("a link to a device") << "zero.csv"
                                            << "link" << QByteArray() << "not a regular file";
        // Empty cells are one byte a value: the value count, not the size,
        // refuses the file before a point is made.
        QByteArray emptyCells = manyTitles.left(manyTitles.indexOf(";S3072")) + '\n';
        const QByteArray emptyRow
                = "2024-03-01T12:00:00.000" + QByteArray(maxGraphColumns, ';') + '\n';
        for (qint64 r = 0; r <= maxGraphValues / maxGraphColumns; ++r)
            emptyCells += emptyRow;
        QTest::newRow("more values than the viewer holds")
                << "emptycells.csv"
                << "bytes" << emptyCells << "more than 16777216 values";
        QTest::newRow("larger than a graph file")
                << "large.csv"
                << "sparse" << QByteArray() << "larger than 128 MB";
    }

    // Each is refused with its message, and the viewer keeps what it showed.
    void hostileFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);

        ViewerFixture f;
        const QString shown = f.write("shown.csv", threeCurves);
        f.open(shown);
        const QString path = f.dir.filePath(name);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("sparse")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(maxGraphFileBytes + 1));
        } else {
            f.write(name, content);
        }
        QSignalSpy errors(&f.viewer, &ViewGraphics::errorMessage);
        f.open(path);

        QCOMPARE(errors.count(), 1);
        const QString error = errors.first().first().toString();
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(f.prompt.requests().size(), 2); // the two open dialogs, no box
        QVERIFY(f.viewer.findChild<QToolButton *>(QStringLiteral("toolButtonFile"))->isEnabled());
        QCOMPARE(f.fileEdit->text(), shown);
        QCOMPARE(rowNames(f.list), QStringList({"A", "B", "C"}));
        QCOMPARE(f.plot->graphCount(), 3);
        QCOMPARE(f.viewer.records().size(), 3);
    }

    // The most value columns the viewer shows: the open returns before the
    // file is read, with the open button disabled until the curves stand; a
    // new file then replaces every curve and legend entry.
    void manyColumnsLoadOffTheGuiThread()
    {
        ViewerFixture f;
        QByteArray wide = "Time";
        for (int c = 0; c < maxGraphColumns; ++c)
            wide += ";S" + QByteArray::number(c);
        wide += '\n';
        for (int r = 0; r < 50; ++r) {
            wide += QDateTime(QDate(2024, 3, 1), QTime(12, 0, r))
                            .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))
                            .toLatin1();
            for (int c = 0; c < maxGraphColumns; ++c)
                wide += ';' + QByteArray::number(c + r);
            wide += '\n';
        }
        auto *openButton = f.viewer.findChild<QToolButton *>(QStringLiteral("toolButtonFile"));
        QSignalSpy errors(&f.viewer, &ViewGraphics::errorMessage);
        f.prompt.answer(f.write("wide.csv", wide));
        f.viewer.onLoadData();
        QVERIFY(f.viewer.isLoading());
        QVERIFY(!openButton->isEnabled());
        QCOMPARE(f.plot->graphCount(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!f.viewer.isLoading(), 120000);
        QCOMPARE(errors.count(), 0);
        QVERIFY(openButton->isEnabled());
        QCOMPARE(f.list->count(), maxGraphColumns);
        QCOMPARE(f.plot->graphCount(), maxGraphColumns);
        QCOMPARE(f.plot->legend->itemCount(), maxGraphColumns);
        QCOMPARE(f.plot->graph(maxGraphColumns - 1)->data()->at(49)->value,
                 maxGraphColumns - 1 + 49.0);

        f.open(f.write("in.csv", threeCurves));
        QCOMPARE(f.plot->graphCount(), 3);
        QCOMPARE(f.plot->legend->itemCount(), 3);
        QCOMPARE(f.list->count(), 3);
    }

    void readsKeysNamesAndValues()
    {
        ViewerFixture f;
        // Quotes are dropped wherever they are; titles are UTF-8.
        f.open(f.write("quoted.csv",
                       "\"Время\";\"Датчик 1\";\"B\";\"C\"\n"
                       "\"2020-01-02T03:04:05.678\";\"1.5\";\"\";\"x\"\n"));
        QCOMPARE(rowNames(f.list), QStringList({"Датчик 1", "B", "C"}));
        const QDateTime time(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::LocalTime);
        const QCPGraphData *point = f.plot->graph(0)->data()->at(0);
        QCOMPARE(point->key, time.toMSecsSinceEpoch() / 1000.0);
        QCOMPARE(point->value, 1.5);
        // Empty and non-numeric fields read as 0.
        QCOMPARE(f.plot->graph(1)->data()->at(0)->value, 0.0);
        QCOMPARE(f.plot->graph(2)->data()->at(0)->value, 0.0);

        // Only the time title: no curves, the file is shown.
        const QString empty = f.write("empty.csv", "Time\n");
        f.open(empty);
        QCOMPARE(f.list->count(), 0);
        QCOMPARE(f.plot->graphCount(), 0);
        QCOMPARE(f.fileEdit->text(), empty);
    }

    void exportsTheCheckedCurves_data()
    {
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QVector<int>>("unchecked");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("quoted, with title") << true << true << ";" << QVector<int>{2}
                                            << QByteArray("\"A\";\"Б\"\n"
                                                          "1.500000;2.000000\n"
                                                          "4.000000;5.000000\n");
        QTest::newRow("plain, tab, no title")
                << false << false << "\t" << QVector<int>{1}
                << QByteArray("1.500000\t3.000000\n4.000000\t6.000000\n");
        QTest::newRow("nothing checked")
                << false << true << ";" << QVector<int>{0, 1, 2} << QByteArray("\n\n\n");
    }

    void exportsTheCheckedCurves()
    {
        QFETCH(bool, quoted);
        QFETCH(bool, title);
        QFETCH(QString, delimiter);
        QFETCH(QVector<int>, unchecked);
        QFETCH(QByteArray, expected);

        ViewerFixture f;
        f.open(f.write("in.csv", QByteArray(threeCurves).replace(";B;", ";Б;")));
        for (int row : unchecked)
            f.list->item(row)->setCheckState(Qt::Unchecked);
        // Read again at every export: the settings dialog may have changed them.
        setExportSettings(quoted, title, delimiter);
        const QString path = f.dir.filePath("out.csv");
        f.save(path);
        const ScriptedPrompt::Request asked = f.prompt.requests().last();
        QCOMPARE(asked.title, QStringLiteral("Save as File"));
        QCOMPARE(asked.text, QStringLiteral("Data files (*.csv)"));
        QCOMPARE(asked.folder, userDefaultPath());
        QCOMPARE(contents(path), expected);
        QCOMPARE(f.fileEdit->text(), path);
    }

    void exportReadsBackAsCsv()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("/usr/bin/python3")).isEmpty())
            QSKIP("python3 is not installed");
        ViewerFixture f;
        f.open(f.write("in.csv", threeCurves));
        setExportSettings(true, true, ";");
        const QString path = f.dir.filePath("out.csv");
        f.save(path);

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c",
                      "import csv,sys\n"
                      "for row in csv.reader(open(sys.argv[1], newline=''), delimiter=';'):\n"
                      "    print('|'.join(row))\n",
                      path});
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.readAllStandardOutput(),
                 QByteArray("A|B|C\n1.500000|2.000000|3.000000\n4.000000|5.000000|6.000000\n"));
    }

    void exportOfUnequalRecordsLeavesFieldsEmpty()
    {
        ViewerFixture f;
        f.viewer.setData({record("A", {1, 2, 3}), record("B", {7})});
        QCOMPARE(f.fileEdit->text(), QStringLiteral("Clipboard Data"));
        setExportSettings(false, false, ";");
        const QString path = f.dir.filePath("out.csv");
        f.save(path);
        QCOMPARE(contents(path), QByteArray("1.000000;7.000000\n2.000000;\n3.000000;\n"));
    }

    void exportNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper-case suffix") << "data.CSV"
                                           << "data.CSV.csv";
        QTest::newRow("no suffix") << "data"
                                   << "data.csv";
        QTest::newRow("suffix kept") << "data.csv"
                                     << "data.csv";
    }

    void exportNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        ViewerFixture f;
        f.open(f.write("in.csv", threeCurves));
        f.save(f.dir.filePath(chosen));
        QCOMPARE(f.fileEdit->text(), f.dir.filePath(written));
        QVERIFY(QFile::exists(f.dir.filePath(written)));
    }

    void exportFailures()
    {
        ViewerFixture f;
        QSignalSpy errors(&f.viewer, &ViewGraphics::errorMessage);
        f.viewer.onSaveData();
        QCOMPARE(errors.takeFirst().first().toString(), QStringLiteral("Data was not found"));
        QCOMPARE(f.prompt.requests().size(), 0);

        const QString in = f.write("in.csv", threeCurves);
        f.open(in);
        f.save(f.dir.filePath("missing/out.csv"));
        QCOMPARE(errors.takeFirst().first().toString(), QStringLiteral("File was not found."));
        QCOMPARE(f.fileEdit->text(), in);

        // A write that fails half-way: the old file stays whole.
        const QString old = f.write("old.csv", "old\n");
        withFileSizeLimit(16, [&] { f.save(old); });
        QCOMPARE(errors.size(), 1);
        const QString message = errors.first().first().toString();
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write the file %1: ").arg(old)),
                 qPrintable(message));
        QCOMPARE(contents(old), QByteArray("old\n"));
        QCOMPARE(f.fileEdit->text(), in);

        // Clear Spectrums forgets the records but leaves the curves.
        f.action(QStringLiteral("Clear Spectrums"))->trigger();
        QCOMPARE(f.plot->graphCount(), 3);
        f.save(f.dir.filePath("again.csv"));
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Data was not found"));
    }

    // An export far past the 4 KB the disk still takes (the stream used to
    // hand such a file over in large pieces, and a piece the disk took only
    // partly was dropped without an error): the chosen file keeps its old
    // bytes, no temporary file stays and the error names the file.
    void fullDiskKeepsALargeOldFile()
    {
        ViewerFixture f;
        QByteArray graph = "Time;A;B;C\n";
        const QDateTime start(QDate(2020, 1, 2), QTime(3, 4, 5));
        for (int i = 0; i < 2000; ++i) {
            graph += start.addSecs(i).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toUtf8()
                    + ";1500.25;-3.5;" + QByteArray::number(i) + '\n';
        }
        const QString in = f.write("in.csv", graph);
        f.open(in);
        QCOMPARE(f.plot->graph(0)->data()->size(), 2000);
        const QByteArray oldBytes = QByteArray("old;row\n").repeated(1000);
        const QString old = f.write("old.csv", oldBytes);
        QSignalSpy errors(&f.viewer, &ViewGraphics::errorMessage);

        withFileSizeLimit(4096, [&] { f.save(old); });

        QCOMPARE(errors.size(), 1);
        const QString message = errors.first().first().toString();
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write the file %1: ").arg(old)),
                 qPrintable(message));
        QVERIFY(contents(old) == oldBytes);
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("in.csv"), QStringLiteral("old.csv")}));
        QCOMPARE(f.fileEdit->text(), in);

        // With room again the same export is written whole.
        f.save(old);
        QCOMPARE(contents(old).count('\n'), 2001);
    }

    void checkListShowsAndHidesCurves()
    {
        ViewerFixture f;
        f.open(f.write("in.csv", threeCurves));
        QSignalSpy redraws(&f.viewer, &ViewGraphics::redrawGraphs);
        QListWidgetItem *b = f.list->item(1);
        b->setCheckState(Qt::Unchecked);
        emit f.list->itemClicked(b);
        QVERIFY(!f.plot->graph(1)->visible());
        QVERIFY(f.plot->graph(1)->selected());
        QCOMPARE(f.plot->graph(1)->selection().dataPointCount(), 2);
        b->setCheckState(Qt::Checked);
        emit f.list->itemClicked(b);
        QVERIFY(f.plot->graph(1)->visible());
        QCOMPARE(redraws.count(), 2);

        emit f.viewer.findChild<Graphic *>()->graphSelected(f.plot->graph(2), false, false);
        QCOMPARE(f.list->currentRow(), 2);
    }

    void zoomControls()
    {
        ViewerFixture f;
        auto *select = f.viewer.findChild<QPushButton *>(QStringLiteral("pushButtonSelect"));
        auto *xMin = f.viewer.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEditXMin"));
        auto *xMax = f.viewer.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEditXMax"));
        auto *yMin = f.viewer.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxYMin"));
        auto *yMax = f.viewer.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxYMax"));
        QAction *rect = f.action(QStringLiteral("Select Rect"));
        QAction *aspect = f.action(QStringLiteral("Aspect Ratio"));
        QVERIFY(aspect->isChecked());
        QCOMPARE(aspect->toolTip(), QStringLiteral("Stretch Image"));
        QVERIFY(!select->isEnabled() && !xMin->isEnabled());
        QCOMPARE(f.plot->interactions(),
                 QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);

        rect->trigger();
        QVERIFY(select->isEnabled() && xMin->isEnabled() && yMax->isEnabled());
        QCOMPARE(f.plot->interactions(), QCP::Interactions(QCP::iSelectPlottables));
        QCOMPARE(rect->toolTip(), QStringLiteral("Scale using Mouse wheel"));

        // The key editors follow the plot's extent, to whole seconds.
        f.open(f.write("in.csv", threeCurves));
        const QDateTime first(QDate(2020, 1, 2), QTime(3, 4, 5));
        QCOMPARE(xMin->minimumDateTime(), first);
        QCOMPARE(xMax->maximumDateTime(), first.addSecs(1));

        yMin->setValue(1400);
        QCOMPARE(yMin->value(), 1500.0);
        yMax->setValue(1550.5);
        xMax->setDateTime(first.addSecs(1));
        QSignalSpy zoom(&f.viewer, &ViewGraphics::selectRect);
        aspect->trigger();
        select->click();
        QCOMPARE(zoom.count(), 1);
        QCOMPARE(zoom.first().at(0).toDouble(), double(first.toSecsSinceEpoch()));
        QCOMPARE(zoom.first().at(2).toDouble(), double(first.toSecsSinceEpoch() + 1));
        QCOMPARE(f.plot->yAxis->range().lower, 1500.0);
        QCOMPARE(f.plot->yAxis->range().upper, 1550.5);
    }

    // The check boxes live under "/view_graphics/" outside a graphics window.
    void checkBoxesSurviveARestart()
    {
        {
            ViewerFixture f;
            f.viewer.findChild<QCheckBox *>(QStringLiteral("checkBoxLegend"))->setChecked(true);
            f.viewer.findChild<QCheckBox *>(QStringLiteral("checkBoxMarks"))->setChecked(true);
        }
        {
            const QSettings settings(settingsFilePath(), QSettings::IniFormat);
            QVERIFY(settings.value(QStringLiteral("/view_graphics/checkbox_legend")).toBool());
            QVERIFY(settings.value(QStringLiteral("/view_graphics/checkbox_marks")).toBool());
        }
        ViewerFixture f;
        QVERIFY(f.viewer.findChild<QCheckBox *>(QStringLiteral("checkBoxLegend"))->isChecked());
        QVERIFY(f.plot->legend->visible());
        f.open(f.write("in.csv", threeCurves));
        f.viewer.findChild<QCheckBox *>(QStringLiteral("checkBoxMarks"))->setChecked(false);
        f.viewer.findChild<QCheckBox *>(QStringLiteral("checkBoxMarks"))->setChecked(true);
        QCOMPARE(f.plot->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestViewGraphics)
#include "tst_viewgraphics.moc"
