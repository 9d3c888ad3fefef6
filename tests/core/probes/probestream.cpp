// A stream module plug-in that can hand a list on at start; built a second time with
// PROBE_GUI_THREAD as a module that must stay in the GUI thread.
#include "probeinterface.h"

#include "core/zomistream.h"

#ifdef PROBE_GUI_THREAD
#define PROBE_NAME "probeguistream"
#else
#define PROBE_NAME "probestream"
#endif

class ProbeStream : public ZoMIStream
{
    Q_OBJECT

public:
    explicit ProbeStream(int id)
        : ZoMIStream(id)
    {
#ifdef PROBE_GUI_THREAD
        isneedthreadgui = true;
#endif
        probe::reportSends(this);
    }

    bool initWidgets(QWidget *) override
    {
        probe::report(this, "initWidgets");
        return true;
    }

public slots:
    bool init() override
    {
        return probe::init(this);
    }
    void applyOptions() override
    {
        probe::report(this, "applyOptions");
    }
    void start()
    {
        probe::report(this, "actStart");
    }
    void start(QByteArray)
    {
        probe::report(this, "actStart");
    }
    // Hands on as many values as its option "sendList" says.
    void start(QVariantList)
    {
        probe::report(this, "actStart");
        const int values = getOption(QStringLiteral("sendList")).toInt();
        if (values > 0)
            emit ImReady(probe::values(values, 1.5));
    }

protected:
    void initOptions() override
    {
        options.insert(QStringLiteral("quitAfterMs"), 0);
        options.insert(QStringLiteral("sendList"), 0);
    }
};

class ProbeStreamLLI : public QObject, public ProbeInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZoLibLevelInterface_iid)
    Q_INTERFACES(ZoLibLevelInterface)

public:
    ProbeStreamLLI()
        : ProbeInterface(PROBE_NAME, "ZoMIStream")
    { }

    QVariant instance(int id, QObject *) override
    {
        return QVariant::fromValue(static_cast<ZoMIStream *>(new ProbeStream(id)));
    }
};

#include "probestream.moc"
