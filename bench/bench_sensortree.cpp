// The sensor tree: SensorsTreeModel::load() and getCheckabledIds() for 100,
// 1000 and 5000 sensors of one version (8 interrogator channels, 4 of them
// with a 64-position switch), next to a plain QStandardItemModel filled with
// the same items (text, id, sensor look, check box) from one JOIN query: the
// yardstick for the model's per-switch queries and item classes. Every run
// builds a new model, so item creation and destruction are both counted.
// The checked-id runs check every second sensor and walk the loaded tree.
#include "config/sensorstreemodel.h"
#include "configfixture.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The role under which the plain model stores each item's database id. collectPlain reads it back.
constexpr int plainIdRole = Qt::UserRole + 1;

// One file with a version per sensor count, opened as the default connection.
int versionFor(int sensors)
{
    // Static, so the file and its three versions are built on the first call and shared by every
    // benchmark. The directory lives until exit.
    static QTemporaryDir dir;
    static std::unique_ptr<ConfigFixture> db;
    static QMap<int, int> versions;
    if (!db) {
        const QString path = dir.filePath(QStringLiteral("bench_sensortree.sqlite"));
        db = std::make_unique<ConfigFixture>(path);
        for (int count : {100, 1000, 5000}) {
            ConfigFixture::Layout layout;
            layout.channels = 8;
            layout.switchedChannels = 4;
            layout.positionsPerSwitch = 64;
            layout.sensors = count;
            versions.insert(count, db->buildVersion(layout));
        }
        ConfigFixture::openDefaultConnection(path);
    }
    // A sensor count other than 100, 1000 or 5000 gives −1.
    return versions.value(sensors, -1);
}

QStandardItem *plainItem(const QString &text, int id)
{
    auto *item = new QStandardItem(text);
    item->setData(id, plainIdRole);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QStandardItem *plainSensor(const QString &name, int id)
{
    // This is the only plain item made user-checkable. checkHalf and collectPlain rely on that
    // flag to tell sensors from channel, switch and position items.
    QStandardItem *item = plainItem(name, id);
    QFont font;
    font.setWeight(75);
    item->setFont(font);
    item->setForeground(QBrush(Qt::darkRed, Qt::SolidPattern));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
    return item;
}

// The same tree from one query, with hashes for the parents.
void fillPlain(QStandardItemModel &model, int version)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    // One row per sensor. A sensor with use_switch = 1 reaches its interrogator channel through
    // its switch and carries the switch and position columns; any other sensor has those columns
    // NULL. The version is bound twice, once for the device and once for the sensor.
    query.prepare(QStringLiteral(
            "SELECT b.idchannel, b.number, c.idswitch, c.name, p.idchannel, p.number, "
            "s.idsensor, s.name FROM sensors s "
            "LEFT JOIN switches c ON s.use_switch = 1 AND c.idswitch = s.fk_switch "
            "LEFT JOIN channels p ON s.use_switch = 1 AND p.idchannel = s.fk_channel "
            "JOIN intchannels b ON b.idchannel = CASE WHEN s.use_switch = 1 "
            "THEN c.fk_intchannel ELSE s.fk_intchannel END "
            "JOIN devices a ON a.iddevice = b.fk_device AND a.fk_version = ? "
            "WHERE s.fk_version = ? ORDER BY b.number, c.idswitch, p.idchannel"));
    query.addBindValue(version);
    query.addBindValue(version);
    query.exec();
    // Keyed by id, so each parent item is made once, when its first sensor row appears.
    QHash<int, QStandardItem *> channels, switches, positions;
    QList<QStandardItem *> top;
    while (query.next()) {
        // operator[] inserts a null entry on the first lookup. Assigning through the reference
        // stores the new item in the hash.
        QStandardItem *&channel = channels[query.value(0).toInt()];
        if (!channel) {
            channel = plainItem(query.value(1).toString(), query.value(0).toInt());
            top.append(channel);
        }
        QStandardItem *parent = channel;
        // A NULL switch id converts to 0. Only switched sensors go under a switch and position;
        // the others hang directly under their channel.
        const int switchId = query.value(2).toInt();
        if (switchId > 0) {
            QStandardItem *&switchItem = switches[switchId];
            if (!switchItem) {
                switchItem = plainItem(query.value(3).toString(), switchId);
                channel->appendRow(switchItem);
            }
            QStandardItem *&position = positions[query.value(4).toInt()];
            if (!position) {
                position = plainItem(query.value(5).toString(), query.value(4).toInt());
                switchItem->appendRow(position);
            }
            parent = position;
        }
        parent->appendRow(plainSensor(query.value(7).toString(), query.value(6).toInt()));
    }
    // The tree is built off-model and attached at the end. The top-level order is the order
    // channels first appear, which is ascending number because of the ORDER BY.
    for (QStandardItem *item : qAsConst(top))
        model.invisibleRootItem()->appendRow(item);
}

// Walks the tree depth-first, taking each item before its children. Only sensor items can be
// checked, so only their ids are collected.
void collectPlain(const QStandardItem *item, QVector<int> &ids)
{
    if (item->checkState() == Qt::Checked)
        ids.append(item->data(plainIdRole).toInt());
    for (int row = 0; row < item->rowCount(); ++row)
        collectPlain(item->child(row), ids);
}

// Checks every second sensor item, in tree order.
void checkHalf(QStandardItem *item, int &counter)
{
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem *child = item->child(row);
        if (child->flags().testFlag(Qt::ItemIsUserCheckable) && counter++ % 2 == 0)
            child->setCheckState(Qt::Checked);
        checkHalf(child, counter);
    }
}

void TreeModelLoad(benchmark::State &state)
{
    const int version = versionFor(int(state.range(0)));
    for (auto _ : state) {
        // A new model every iteration, so building and destroying all items are inside the timed
        // loop.
        SensorsTreeModel model(version, nullptr, true);
        model.load();
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(TreeModelLoad)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void PlainModelLoad(benchmark::State &state)
{
    const int version = versionFor(int(state.range(0)));
    for (auto _ : state) {
        QStandardItemModel model;
        model.setHorizontalHeaderLabels({QStringLiteral("Sensors")});
        fillPlain(model, version);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(PlainModelLoad)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void TreeModelCheckedIds(benchmark::State &state)
{
    // Loaded and half-checked once, outside the loop, so only getCheckabledIds() is timed.
    SensorsTreeModel model(versionFor(int(state.range(0))), nullptr, true);
    model.load();
    int counter = 0;
    checkHalf(model.invisibleRootItem(), counter);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.getCheckabledIds());
    // One extra call after the loop, only to report the count beside the plain model's.
    state.counters["checked"] = double(model.getCheckabledIds().size());
}
BENCHMARK(TreeModelCheckedIds)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void PlainModelCheckedIds(benchmark::State &state)
{
    QStandardItemModel model;
    fillPlain(model, versionFor(int(state.range(0))));
    int counter = 0;
    checkHalf(model.invisibleRootItem(), counter);
    QVector<int> ids;
    for (auto _ : state) {
        // Cleared each time, so after the loop ids holds the result of the last walk.
        ids.clear();
        collectPlain(model.invisibleRootItem(), ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["checked"] = double(ids.size());
}
BENCHMARK(PlainModelCheckedIds)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConfigFixture::closeDefaultConnection();
    return 0;
}
