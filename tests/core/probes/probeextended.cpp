// An extended module plug-in with two stream and two feedback channels,
// three actions (one holding a value), a main and an options window and a
// German translation of its action texts. Wired up, it reports what arrives
// on "in" and serves "serve"; on start it sends and asks as its options say,
// and it triggers its action "stop" once it has sent, or once "expect"
// deliveries arrived.
#include "probeinterface.h"

#include "core/propagator.h"
#include "core/wabstractmain.h"
#include "core/wabstractoptions.h"
#include "core/zoaction.h"
#include "core/zomiextended.h"

#include <QLabel>
#include <QVBoxLayout>

// Shows the option "gain"; the module refreshes it through readOptions.
class ProbeMain : public WAbstractMain
{
    Q_OBJECT

public:
    explicit ProbeMain(ModuleOptions *table, QWidget *parent)
        : WAbstractMain(parent)
        , label(new QLabel(this))
    {
        options = table;
        readOptions();
    }

public slots:
    void readOptions() override
    {
        label->setText(options->value(QStringLiteral("gain")).toString());
    }

private:
    QLabel *label;
};

// Ok doubles the option "gain", then announces the change.
class ProbeOptions : public WAbstractOptions
{
    Q_OBJECT

public:
    explicit ProbeOptions(ModuleOptions *table, QWidget *parent)
        : WAbstractOptions(parent)
    {
        options = table;
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&buttonBox);
    }

public slots:
    void writeOptions() override
    {
        const QString key = QStringLiteral("gain");
        options->insert(key, options->value(key).toInt() * 2);
    }
};

class ProbeExtended : public ZoMIExtended
{
    Q_OBJECT

public:
    explicit ProbeExtended(int id)
        : ZoMIExtended(id)
    {
        pgStream.table.insert(QStringLiteral("out"), nullptr);
        pgStream.table.insert(QStringLiteral("in"), nullptr);
        pgFeedback.table.insert(QStringLiteral("ask"), nullptr);
        pgFeedback.table.insert(QStringLiteral("serve"), nullptr);
        probe::reportSends(this);
    }

    bool initWidgets(QWidget *) override
    {
        probe::report(this, "initWidgets");
        return true;
    }
    QWidget *getWMain(QWidget *parent) override
    {
        wmain = new ProbeMain(&options, parent);
        return wmain;
    }
    QWidget *getWOptions(QWidget *parent) override
    {
        woptions = new ProbeOptions(&options, parent);
        return woptions;
    }

public slots:
    bool init() override
    {
        PropagatorStream *in = pgStream.value(QStringLiteral("in"));
        connect(in, &PropagatorStream::trySend, this,
                [this](const QByteArray &bytes) { received("got bytes", bytes.size()); });
        connect(in, &PropagatorStream::trySendList, this,
                [this](const QVariantList &list) { received("got list", list.size()); });
        PropagatorFeedback *serve = pgFeedback.value(QStringLiteral("serve"));
        connect(serve, &PropagatorFeedback::tryRead, this,
                [serve](qint64 maxSize) { serve->readReturn(QByteArray(int(maxSize), 'r')); });
        connect(serve, &PropagatorFeedback::tryWrite, this,
                [serve](const QByteArray &bytes) { serve->writeReturn(bytes.size()); });
        connect(actions.value(QStringLiteral("start")), &QAction::triggered, this,
                qOverload<>(&ProbeExtended::start));
        return probe::init(this);
    }
    void applyOptions() override { probe::report(this, "applyOptions"); }
    void start()
    {
        probe::report(this, "actStart");
        const int bytes = getOption(QStringLiteral("sendBytes")).toInt();
        if (bytes > 0)
            pgStream.value(QStringLiteral("out"))->send(QByteArray(bytes, 'b'));
        const int values = getOption(QStringLiteral("sendList")).toInt();
        if (values > 0)
            pgStream.value(QStringLiteral("out"))->sendList(probe::values(values, 0.5));
        const int ask = getOption(QStringLiteral("askRead")).toInt();
        if (ask > 0) {
            PropagatorFeedback *channel = pgFeedback.value(QStringLiteral("ask"));
            report("read answered", channel->read(ask).size());
            report("write answered", channel->write(QByteArray(5, 'w')));
        }
        if (bytes > 0 || values > 0 || ask > 0)
            stop();
    }
    void start(QByteArray) { probe::report(this, "actStart"); }
    void start(QVariantList) { probe::report(this, "actStart"); }

protected:
    void initOptions() override
    {
        options.insert(QStringLiteral("gain"), 1);
        options.insert(QStringLiteral("quitAfterMs"), 0);
        options.insert(QStringLiteral("sendBytes"), 0);
        options.insert(QStringLiteral("sendList"), 0);
        options.insert(QStringLiteral("askRead"), 0);
        options.insert(QStringLiteral("expect"), 0);
    }
    // Without parent: the actions stay in the GUI thread with the menus
    // that show them, wherever the module goes.
    void createActions() override
    {
        actions.insert(QStringLiteral("start"), new QAction(tr("Start")));
        actions.insert(QStringLiteral("stop"), new QAction(tr("Stop")));
        auto *level = new ZoAction;
        level->setText(tr("Level"));
        actions.insert(QStringLiteral("level"), level);
    }

private:
    void report(const char *what, qint64 count)
    {
        emit state(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(count), Logger::II);
    }
    void received(const char *what, int size)
    {
        report(what, size);
        if (++deliveries == getOption(QStringLiteral("expect")).toInt())
            stop();
    }
    // The action lives in the GUI thread: triggered there.
    void stop()
    {
        QMetaObject::invokeMethod(actions.value(QStringLiteral("stop")), &QAction::trigger,
                                  Qt::QueuedConnection);
    }

    int deliveries = 0; // module's thread
};

class ProbeExtendedLLI : public QObject, public ProbeInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZoLibLevelInterface_iid)
    Q_INTERFACES(ZoLibLevelInterface)

public:
    ProbeExtendedLLI()
        : ProbeInterface("probeextended", "ZoMIExtended")
    { }

    QVariant instance(int id, QObject *) override
    {
        return QVariant::fromValue(static_cast<ZoMIExtended *>(new ProbeExtended(id)));
    }
};

#include "probeextended.moc"
