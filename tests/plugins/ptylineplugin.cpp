// A byte-line plug-in for the host tests, standing in for an RS-232 module:
// its module serves "io" through the port layer on the pty its option "port"
// names, and declares "ask", through which a test requests from a module it
// is joined to.
#include "core/zoliblevelinterface.h"
#include "tests/plugins/switchlinemodule.h"

class PtyLine : public SwitchLineModule
{
    Q_OBJECT

public:
    explicit PtyLine(int id)
        : SwitchLineModule(id)
    {
        pgFeedback.table.insert(QStringLiteral("ask"), nullptr);
    }

public slots:
    bool init() override { return open(getOption(QStringLiteral("port")).toString()); }

protected:
    void initOptions() override { options.insert(QStringLiteral("port"), QString()); }
};

class PtyLineLLI : public QObject, public ZoLibLevelInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.varnex.test.PtyLineLLI")
    Q_INTERFACES(ZoLibLevelInterface)

public:
    QString name() const override { return QStringLiteral("PtyLine"); }
    QString build() const override { return QStringLiteral("test"); }
    QString date() const override { return QStringLiteral("14.12.2026 "); }
    QString modiface() const override { return QStringLiteral("ZoMIExtended"); }
    int vercore() const override { return 0x10A02; }
    QVariant instance(int id, QObject *) override
    {
        return QVariant::fromValue(static_cast<ZoMIExtended *>(new PtyLine(id)));
    }
    QString about() const override { return QStringLiteral("pty byte line"); }
    QString version() const override { return QStringLiteral("1.0"); }
    QString indataformat() const override { return QStringLiteral("QByteArray"); }
    QString outdataformat() const override { return QStringLiteral("QByteArray"); }
};

#include "ptylineplugin.moc"
