// A reading source plug-in for the device chain tests: its module answers
// every list request on "serve" with one reading, a counter that starts at 1,
// and records every list that arrives on "in". The test reads the record
// through recorded(), from any thread.
#include "core/propagator.h"
#include "core/zoliblevelinterface.h"
#include "core/zomiextended.h"

#include <QMutex>

class CountingSource : public ZoMIExtended
{
    Q_OBJECT

public:
    explicit CountingSource(int id)
        : ZoMIExtended(id)
    {
        pgFeedback.table.insert(QStringLiteral("serve"), nullptr);
        pgStream.table.insert(QStringLiteral("in"), nullptr);
    }

    Q_INVOKABLE QVariantList recorded()
    {
        QMutexLocker lock(&recordMutex);
        return lists;
    }

public slots:
    bool init() override
    {
        PropagatorFeedback *serve = pgFeedback.value(QStringLiteral("serve"));
        connect(serve, &PropagatorFeedback::tryReadList, this,
                [this, serve](qint64) { serve->readListReturn({++readings}); });
        connect(pgStream.value(QStringLiteral("in")), &PropagatorStream::trySendList, this,
                [this](const QVariantList &list) {
                    QMutexLocker lock(&recordMutex);
                    lists.append(QVariant(list));
                });
        return true;
    }

private:
    int readings = 0; // the module's thread
    QMutex recordMutex; // guards lists: the module's thread appends, the test reads
    QVariantList lists;
};

class CountingSourceLLI : public QObject, public ZoLibLevelInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.varnex.test.CountingSourceLLI")
    Q_INTERFACES(ZoLibLevelInterface)

public:
    QString name() const override { return QStringLiteral("CountingSource"); }
    QString build() const override { return QStringLiteral("test"); }
    QString date() const override { return QStringLiteral("14.12.2026 "); }
    QString modiface() const override { return QStringLiteral("ZoMIExtended"); }
    int vercore() const override { return 0x10A02; }
    QVariant instance(int id, QObject *) override
    {
        return QVariant::fromValue(static_cast<ZoMIExtended *>(new CountingSource(id)));
    }
    QString about() const override { return QStringLiteral("counting reading source"); }
    QString version() const override { return QStringLiteral("1.0"); }
    QString indataformat() const override { return QStringLiteral("QVariantList"); }
    QString outdataformat() const override { return QStringLiteral("QVariantList"); }
};

#include "countingsourceplugin.moc"
