// An extended module plug-in with a stream and a feedback channel, three
// actions (one holding a value), a main and an options window and a German
// translation of its action texts.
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
        pgFeedback.table.insert(QStringLiteral("ask"), nullptr);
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
    bool init() override { return probe::init(this); }
    void applyOptions() override { probe::report(this, "applyOptions"); }
    void start() { probe::report(this, "actStart"); }
    void start(QByteArray) { probe::report(this, "actStart"); }
    void start(QVariantList) { probe::report(this, "actStart"); }

protected:
    void initOptions() override
    {
        options.insert(QStringLiteral("gain"), 1);
        options.insert(QStringLiteral("quitAfterMs"), 0);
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
