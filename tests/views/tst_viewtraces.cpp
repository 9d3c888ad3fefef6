/*
 * Tests the spectrum file viewer from end to end. Each case makes a file (with a Python helper, by
 * hand, or through the curve view's CSV export), queues its path on a scripted prompt and clicks
 * the view's open button. It then checks the plot graphs, the tree model, the shown file name and
 * the errorMessage signals. Because the file is read on a pool thread, the open helper waits for
 * isLoading to turn false before it collects messages. A SQLite config fixture is built once per
 * run and supplies the two channel ids the export case uses, and the settings file is deleted
 * before every case.
 */
#include "app/apppaths.h"
#include "channelpoints.h"
#include "tests/app/scriptedprompt.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/graphsensorstree.h"
#include "views/graphsensorstreemodel.h"
#include "views/osatracer.h"
#include "views/powerwavelength.h"
#include "views/spectrumfilereader.h"
#include "views/viewtraces.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The spectrum file viewer on files written by Python and by the curve
// view's CSV export.
class TestViewTraces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void binaryFile();
    void binaryFileWithoutSpectra();
    void csvFile_data();
    void csvFile();
    void refusedFiles_data();
    void refusedFiles();
    void curveViewExportReadsBack();
    void pointsBoundTheRead_data();
    void pointsBoundTheRead();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void manyColumnsLoadOffTheGuiThread();

private:
    static QString fixture(const QString &kind);
    // Opens `path` through the view's open button; returns the error messages.
    static QStringList open(ViewTraces &view, ScriptedPrompt &prompt, const QString &path);
    // Takes the plot of the first OSATracer child found; every view check goes through this plot's
    // graphs and legend.
    static QCustomPlot *plotOf(ViewTraces &view) { return view.findChild<OSATracer *>()->plot; }
    static QString fileName(ViewTraces &view)
    {
        return view.findChild<QLineEdit *>(QStringLiteral("lineEditFile"))->text();
    }

    // Owns the test database for the whole run; it is reset only after the default connection is
    // closed.
    std::unique_ptr<ConfigFixture> db;
    // Integer ids of the fixture device's channels, used as the channel ids of the exported
    // curves.
    QVector<int> channels;
};

void TestViewTraces::initTestCase()
{
    // Registered so QCPGraph pointers can be carried in a QVariant, as signal spies and queued
    // connections need.
    qRegisterMetaType<QCPGraph *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("viewtraces.sqlite"));
    const int version = db->addVersion();
    // The device is added with 2 channels, so channels holds two ids; the export case reads
    // channels.at(0) and at(1).
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    channels = db->intChannelIds(device);
    // Checks the fixture's error before opening the connection, so a setup failure reports the
    // fixture's own message.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("viewtraces.sqlite")));
}

void TestViewTraces::cleanupTestCase()
{
    // Closed before the fixture is reset, the reverse of the order in which they were set up.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestViewTraces::init()
{
    // Removing the settings file gives every case the same starting settings, whatever an earlier
    // case saved.
    QFile::remove(settingsFilePath());
}

QString TestViewTraces::fixture(const QString &kind)
{
    // A kind starting with "bin" gets .bin and any other kind gets .csv. For example, "bin2"
    // becomes bin2.bin and "csv-quoted" becomes csv-quoted.csv, both in the current directory.
    const QString extension = kind.startsWith(QLatin1String("bin")) ? ".bin" : ".csv";
    const QString path = QDir::current().absoluteFilePath(kind + extension);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEX_TESTS_VIEWS_DIR "/tracefiles.py"), QStringLiteral("write"),
                  kind, path});
    // A failed start, a run longer than 60 s or a nonzero exit all return an empty path, which
    // callers check with QVERIFY before opening.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QString();
    return path;
}

QStringList TestViewTraces::open(ViewTraces &view, ScriptedPrompt &prompt, const QString &path)
{
    // The spy is attached before the click, so messages sent while the file loads are caught.
    QSignalSpy errors(&view, &ViewTraces::errorMessage);
    // The path is queued on the prompt before the click, because the click asks the prompt for the
    // file.
    prompt.answer(path);
    view.findChild<QToolButton *>(QStringLiteral("toolButtonFile"))->click();
    // The file is read on a pool thread; a generous bound for a loaded machine.
    if (!QTest::qWaitFor([&view] { return !view.isLoading(); }, 60000))
        return {QStringLiteral("the file did not finish loading")};
    QStringList messages;
    // Only the first argument of each errorMessage emission is kept; an empty list means the load
    // reported nothing.
    for (const QList<QVariant> &error : errors)
        messages << error.at(0).toString();
    return messages;
}

void TestViewTraces::binaryFile()
{
    const QString path = fixture(QStringLiteral("bin2"));
    QVERIFY(!path.isEmpty());
    // One leading byte, then 20001 points of three 4-byte fields: 1 + 12 × 20001 = 240013 bytes.
    QCOMPARE(QFileInfo(path).size(), 1 + 4 * 3 * 20001);
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    QCOMPARE(open(view, prompt, path), QStringList());

    QCOMPARE(fileName(view), path);
    QCustomPlot *plot = plotOf(view);
    QCOMPARE(plot->graphCount(), 2);
    QCOMPARE(plot->graph(0)->name(), QStringLiteral("0"));
    QCOMPARE(plot->graph(1)->name(), QStringLiteral("1"));
    const QVector<ChannelSensors> &spectra = view.spectra();
    for (const ChannelSensors &spectrum : spectra) {
        QCOMPARE(spectrum.points->size(), 20001);
        // Keys are compared through float, so the file holds single-precision wavelengths; the
        // last one is 1500 + 0.005 × 20000 = 1600, rounded to float.
        QCOMPARE(spectrum.points->at(0)->key, double(1500.0f));
        QCOMPARE(spectrum.points->at(20000)->key, double(float(1500.0 + 0.005 * 20000)));
        // Spectra read from a file carry no channel id (-1) and no timestamp.
        QCOMPARE(spectrum.intChannelId, -1);
        QVERIFY(!spectrum.time.isValid());
    }
    QCOMPARE(spectra.at(0).points->at(3)->value, -47.0);
    QCOMPARE(spectra.at(1).points->at(20000)->value, -40.0);
    // Both curves start visible, named by their index, and checked in the tree.
    QVERIFY(plot->graph(0)->visible() && plot->graph(1)->visible());
    GraphSensorsTreeModel *model = view.findChild<GraphSensorsTree *>()->treeModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->item(1)->text(), QStringLiteral("1"));
    QCOMPARE(model->item(1)->checkState(), Qt::Checked);
}

void TestViewTraces::binaryFileWithoutSpectra()
{
    const QString path = fixture(QStringLiteral("bin0"));
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    // A CSV with two curves is opened first, so the empty binary file must replace curves already
    // shown rather than meet an empty view.
    QCOMPARE(open(view, prompt, fixture(QStringLiteral("csv-quoted"))), QStringList());
    QCOMPARE(open(view, prompt, path), QStringList());
    QCOMPARE(plotOf(view)->graphCount(), 0);
    QCOMPARE(view.spectra().size(), 0);
    GraphSensorsTreeModel *model = view.findChild<GraphSensorsTree *>()->treeModel();
    QCOMPARE(model->rowCount(), 0);
    // The tree keeps its header when it has no rows.
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Каналы"));
}

void TestViewTraces::csvFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("error"); // "Invalid file" ends with an empty view

    QTest::newRow("quoted titles")
            << "csv-quoted" << QStringList({"Канал 1", "Channel 2"}) << QString();
    QTest::newRow("a row with a column missing")
            << "csv-columns" << QStringList() << "Invalid file";
}

void TestViewTraces::csvFile()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    QFETCH(QString, error);

    const QString path = fixture(kind);
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    // The binary fixture is shown first, so the "Invalid file" row proves the view was emptied and
    // not merely left unfilled.
    QCOMPARE(open(view, prompt, fixture(QStringLiteral("bin2"))), QStringList());
    QCOMPARE(open(view, prompt, path), error.isEmpty() ? QStringList() : QStringList{error});

    // Even on "Invalid file" the new path is shown, unlike the refusals in refusedFiles.
    QCOMPARE(fileName(view), path);
    QCustomPlot *plot = plotOf(view);
    QCOMPARE(plot->graphCount(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(plot->graph(i)->name(), names.at(i));
    if (names.isEmpty())
        return;
    const QVector<ChannelSensors> &spectra = view.spectra();
    QCOMPARE(spectra.at(0).points->size(), 2);
    // The CSV key is compared with the double 1500.005, with none of the float rounding the binary
    // file applies.
    QCOMPARE(spectra.at(1).points->at(1)->key, 1500.005);
    QCOMPARE(spectra.at(1).points->at(1)->value, -21.0);
}

void TestViewTraces::refusedFiles_data()
{
    QTest::addColumn<QString>("kind"); // a fixture, or "upper" / "empty" / "missing"
    QTest::addColumn<bool>("warningBox"); // else one errorMessage naming the file

    // A comma-delimited file is refused through a warning box on the prompt; the other rows give
    // one errorMessage naming the path.
    QTest::newRow("comma-delimited") << "csv-comma" << true;
    QTest::newRow("upper-case suffix") << "upper" << false;
    QTest::newRow("empty csv") << "empty" << false;
    QTest::newRow("unopenable") << "missing" << false;
}

// The view keeps what it showed.
void TestViewTraces::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, warningBox);

    // Every kind except a Python fixture uses kind.csv in the current directory; "upper" then
    // switches to upper.CSV.
    QString path = QDir::current().absoluteFilePath(kind + QStringLiteral(".csv"));
    if (kind == QLatin1String("upper")) {
        path = QDir::current().absoluteFilePath(QStringLiteral("upper.CSV"));
        // The content is a file the view reads, so only the case of the suffix can cause the
        // refusal.
        QFile::copy(fixture(QStringLiteral("csv-quoted")), path);
    } else if (kind == QLatin1String("empty")) {
        QFile file(path);
        // Opening for writing truncates, which leaves a zero-byte file.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("missing")) {
        // Removed so the path cannot be opened, whatever an earlier run left behind.
        QFile::remove(path);
    } else {
        path = fixture(kind);
    }
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    const QString shown = fixture(QStringLiteral("csv-quoted"));
    QCOMPARE(open(view, prompt, shown), QStringList());
    const QStringList errors = open(view, prompt, path);

    if (warningBox) {
        QCOMPARE(errors, QStringList());
        // The warning is read from the prompt's last request; errorMessage stays silent for this
        // row.
        QCOMPARE(prompt.requests().last().kind, QStringLiteral("warning"));
        QCOMPARE(prompt.requests().last().title, QStringLiteral("Error"));
        QCOMPARE(prompt.requests().last().text, QStringLiteral("File format is not valid."));
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).contains(path), qPrintable(errors.at(0)));
    }
    // A refusal leaves the earlier file name and its two curves in place.
    QCOMPARE(fileName(view), shown);
    QCOMPARE(plotOf(view)->graphCount(), 2);
}

void TestViewTraces::curveViewExportReadsBack()
{
    ScriptedPrompt prompt;
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("export.csv"));
    // Two channels of three points each, tied to the fixture's two channel ids.
    const ChannelsVector written{channelOf({-10.25, -20.5, -30.125}, channels.at(0)),
                                 channelOf({1.5, 2.5, 3.5}, channels.at(1))};
    {
        // The curve view lives in its own scope, so it is destroyed before the file is read back.
        PowerWavelength curves;
        curves.setUserPrompt(&prompt);
        curves.channelsReceived(written);
        curves.processChannels();
        // Select All is checked before the export; the read-back expects both channels.
        curves.findChild<QToolButton *>(QStringLiteral("toolButtonSelectAll"))->setChecked(true);
        // Queued before the export, which asks the prompt for the target path.
        prompt.answer(path);
        curves.onExportSpectrumToCsv();
    }
    ViewTraces view(nullptr, &prompt);
    QCOMPARE(open(view, prompt, path), QStringList());
    QCustomPlot *plot = plotOf(view);
    QCOMPARE(plot->graphCount(), 2);
    // The curves carry the titles written by the export.
    QCOMPARE(plot->graph(0)->name(), QStringLiteral("Interrogator channel 0"));
    for (int c = 0; c < written.size(); ++c) {
        const QCPGraphDataContainer &expected = *written.at(c).points;
        const QCPGraphDataContainer &read = *view.spectra().at(c).points;
        QCOMPARE(read.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(read.at(i)->key, expected.at(i)->key);
            QCOMPARE(read.at(i)->value, expected.at(i)->value); // 4 decimals hold them
        }
    }
}

void TestViewTraces::pointsBoundTheRead_data()
{
    QTest::addColumn<QString>("format"); // "csv" or "bin"
    QTest::addColumn<int>("rows"); // CSV rows of two empty cells, BIN points; -1: all that fit
    QTest::addColumn<int>("status");

    const int ok = SpectrumFileContent::Ok;
    const int tooMany = SpectrumFileContent::TooManyPoints;
    // With -1 the CSV is filled to just under 4096 bytes: (4096 − 15) / 3 = 1360 rows of ";;\n",
    // which is 2720 points against a limit of 300.
    QTest::newRow("CSV separators up to the byte limit") << "csv" << -1 << tooMany;
    // 150 rows × 2 spectra = 300 points, exactly the limit; 151 rows give 302.
    QTest::newRow("CSV at the point limit") << "csv" << 150 << ok;
    QTest::newRow("CSV one row past") << "csv" << 151 << tooMany;
    // A binary file of 150 points is 1 + 12 × 150 = 1801 bytes, well under the byte limit, so only
    // the point count decides.
    QTest::newRow("BIN at the point limit") << "bin" << 150 << ok;
    QTest::newRow("BIN one point past") << "bin" << 151 << tooMany;
}

// Within limits scaled down (4 KiB, 300 points): a file is refused by the
// points it would give, however few bytes they take, and one within the
// limit gives every point.
void TestViewTraces::pointsBoundTheRead()
{
    QFETCH(QString, format);
    QFETCH(int, rows);
    QFETCH(int, status);

    constexpr qint64 maxBytes = 4096;
    constexpr qint64 maxPoints = 300;
    QByteArray bytes;
    if (format == QLatin1String("csv")) {
        bytes = "WaveLength;A;B\n";
        // The header "WaveLength;A;B\n" takes 15 bytes and each row takes 3, so -1 fills what is
        // left of maxBytes.
        const int count = rows >= 0 ? rows : int((maxBytes - bytes.size()) / 3);
        for (int r = 0; r < count; ++r)
            bytes += ";;\n";
    } else {
        // The first byte gives the spectrum count, and each point adds three 4-byte zero fields.
        bytes = QByteArray(1, char(2)) + QByteArray(4 * 3 * rows, '\0'); // 2 spectra
    }
    // Keeping every file within maxBytes makes sure any refusal comes from the point limit.
    QVERIFY(bytes.size() <= maxBytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.") + format);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();

    const SpectrumFileContent content = format == QLatin1String("csv")
            ? readCsvSpectra(path, maxBytes, maxPoints)
            : readBinSpectra(path, maxBytes, maxPoints);
    // Compared as int because the data column stores the status as int.
    QCOMPARE(int(content.status), status);
    if (status != SpectrumFileContent::Ok) {
        // A refused read returns no partial spectra.
        QVERIFY(content.spectra.isEmpty());
        return;
    }
    QCOMPARE(content.spectra.size(), 2);
    for (const ChannelSensors &spectrum : content.spectra)
        QCOMPARE(spectrum.points->size(), rows);
}

void TestViewTraces::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "bytes", "fifo", "link" to the device, "sparse"
    QTest::addColumn<QByteArray>("content"); // of "bytes"
    QTest::addColumn<QString>("message"); // a part of the one error message

    QByteArray manyTitles = "WaveLength";
    // The loop runs to maxSpectrumColumns inclusive, giving one title more than the view accepts.
    for (int c = 0; c <= maxSpectrumColumns; ++c)
        manyTitles += ";S" + QByteArray::number(c);
    // A mebibyte of ';' with no newline is all header, so it counts as too many spectra before any
    // row is read.
    const QByteArray separators(1024 * 1024, ';');

    QTest::newRow("more spectra than the view shows") << "many.csv"
                                                      << "bytes" << manyTitles + '\n'
                                                      << "more than 4096 spectra";
    QTest::newRow("separators only") << "separators.csv"
                                     << "bytes" << separators << "more than 4096 spectra";
    // The header declares two spectra, so a row of a mebibyte of separators has the wrong cell
    // count and is an "Invalid file".
    QTest::newRow("a row of separators only") << "row.csv"
                                              << "bytes"
                                              << "WaveLength;A;B\n" + separators << "Invalid file";
    // The FIFO and the device link both carry names the view would accept, so only the file type
    // can refuse them.
    QTest::newRow("a FIFO") << "fifo.csv"
                            << "fifo" << QByteArray() << "not a regular file";
    QTest::newRow("a link to a device") << "zero.bin"
                                        << "link" << QByteArray() << "not a regular file";
    // A separator is one byte a point: the point count, not the size,
    // refuses the file before a point is made.
    QByteArray emptyCells = manyTitles.left(manyTitles.indexOf(";S4096")) + '\n';
    // emptyRow has maxSpectrumColumns separators: one empty wavelength cell plus one per spectrum.
    // With the limits the messages name, 16777216 / 4096 + 1 = 4097 rows give 4097 × 4096 points,
    // one row past the limit.
    const QByteArray emptyRow = QByteArray(maxSpectrumColumns, ';') + '\n';
    for (qint64 r = 0; r <= maxSpectrumPoints / maxSpectrumColumns; ++r)
        emptyCells += emptyRow;
    QTest::newRow("more points than the view holds")
            << "emptycells.csv"
            << "bytes" << emptyCells << "more than 16777216 points";
    // The size is set by resize, so the file is one byte past maxSpectrumFileBytes without any
    // content being written.
    QTest::newRow("larger than a spectrum file") << "large.bin"
                                                 << "sparse" << QByteArray() << "larger than 64 MB";
}

// Each is refused with its message at once, and the view keeps what it showed
// ("Invalid file" excepted, which ends with an empty view).
void TestViewTraces::hostileFilesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (kind == QLatin1String("fifo")) {
        // Makes a named pipe with owner read and write; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("link")) {
        // QFile::link makes a symbolic link at path.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("sparse"))
            QVERIFY(file.resize(maxSpectrumFileBytes + 1));
        else
            QCOMPARE(file.write(content), qint64(content.size()));
    }
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    // A two-curve CSV is shown first, so it can be told whether the view kept or emptied its
    // content.
    const QString shown = fixture(QStringLiteral("csv-quoted"));
    QCOMPARE(open(view, prompt, shown), QStringList());

    const QStringList errors = open(view, prompt, path);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(message), qPrintable(errors.at(0)));
    // The open button must be enabled again after every refusal, so another file can be chosen.
    QVERIFY(view.findChild<QToolButton *>(QStringLiteral("toolButtonFile"))->isEnabled());
    // Only "Invalid file" empties the view and shows the refused path.
    const bool emptied = message == QLatin1String("Invalid file");
    QCOMPARE(fileName(view), emptied ? path : shown);
    QCOMPARE(plotOf(view)->graphCount(), emptied ? 0 : 2);
    QCOMPARE(view.spectra().size(), emptied ? 0 : 2);
}

// The most spectra the view shows: the click returns before the file is
// read, with the open button disabled until the curves stand; clearing then
// takes every curve and legend entry.
void TestViewTraces::manyColumnsLoadOffTheGuiThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray line = "WaveLength";
        for (int c = 0; c < maxSpectrumColumns; ++c)
            line += ";S" + QByteArray::number(c);
        file.write(line + '\n');
        // Row r has wavelength 1500 + r, and column c holds -c - r. For example, row 49 of the
        // last column gives -(maxSpectrumColumns - 1) - 49, which is checked below.
        for (int r = 0; r < 50; ++r) {
            line = QByteArray::number(1500 + r);
            for (int c = 0; c < maxSpectrumColumns; ++c)
                line += ';' + QByteArray::number(-c - r);
            file.write(line + '\n');
        }
    }
    ScriptedPrompt prompt;
    ViewTraces view(nullptr, &prompt);
    // With the legend on, each curve also adds a legend entry, and clear must remove those too.
    view.findChild<QCheckBox *>(QStringLiteral("checkBoxLegend"))->setChecked(true);
    auto *openButton = view.findChild<QToolButton *>(QStringLiteral("toolButtonFile"));
    QCustomPlot *plot = plotOf(view);
    // Counts the turns of the event loop taken while only some of the curves
    // are in: the window answers while they are added.
    int turnsWhileAdding = 0;
    bool clearWhileAdding = false;
    QTimer probe;
    // With interval 0 the timer fires on each turn of the event loop, sampling the plot while the
    // view adds curves.
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, [&] {
        const int curves = plot->graphCount();
        // Turns before the first curve or after the last are not counted; only a partly filled
        // plot shows that the window answers mid-load.
        if (!view.isLoading() || curves == 0 || curves == maxSpectrumColumns)
            return;
        ++turnsWhileAdding;
        // On failure, QVERIFY returns from the lambda only, but the failure is still recorded for
        // the test.
        QVERIFY(!openButton->isEnabled());
        if (clearWhileAdding)
            view.clear();
    });
    probe.start();
    QSignalSpy errors(&view, &ViewTraces::errorMessage);
    prompt.answer(path);
    openButton->click();
    // Checked straight after the click: loading has started, the button is disabled and no curve
    // exists, so the click returned before the read.
    QVERIFY(view.isLoading());
    QVERIFY(!openButton->isEnabled());
    QCOMPARE(plot->graphCount(), 0);

    // A generous bound, since maxSpectrumColumns curves are added while the loop keeps turning.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isLoading(), 120000);
    QCOMPARE(errors.count(), 0);
    QVERIFY(turnsWhileAdding > 0);
    QVERIFY(openButton->isEnabled());
    QCOMPARE(plot->graphCount(), maxSpectrumColumns);
    // One legend entry per curve.
    QCOMPARE(plot->legend->itemCount(), maxSpectrumColumns);
    QCOMPARE(plot->graph(maxSpectrumColumns - 1)->name(),
             QStringLiteral("S%1").arg(maxSpectrumColumns - 1));
    QCOMPARE(view.spectra().last().points->at(49)->value, -(maxSpectrumColumns - 1) - 49.0);

    // Clearing after a full load removes every curve, legend entry and spectrum.
    view.clear();
    QCOMPARE(plot->graphCount(), 0);
    QCOMPARE(plot->legend->itemCount(), 0);
    QCOMPARE(view.spectra().size(), 0);

    // Cleared while its curves are being added, the file stops there.
    turnsWhileAdding = 0;
    clearWhileAdding = true;
    prompt.answer(path);
    openButton->click();
    // Waits until the probe has seen a partial plot and has cleared the view at least once.
    QTRY_VERIFY_WITH_TIMEOUT(turnsWhileAdding > 0, 120000);
    // A clear during adding ends the loading at once and enables the button again.
    QVERIFY(!view.isLoading());
    QVERIFY(openButton->isEnabled());
    probe.stop();
    // One more pass of events lets anything still queued run, so the checks below show that
    // nothing was added after the clear.
    QCoreApplication::processEvents();
    QCOMPARE(plot->graphCount(), 0);
    QCOMPARE(plot->legend->itemCount(), 0);
    QCOMPARE(view.spectra().size(), 0);
    // Stopping a load by clearing emits no error.
    QCOMPARE(errors.count(), 0);
}

VARNEX_WIDGET_TEST_MAIN(TestViewTraces)
#include "tst_viewtraces.moc"
