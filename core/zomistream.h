#pragma once

#include "core/zomifound.h"

// A stream module: takes a list through StartProcessing and hands its result
// on through ImReady. Its myStatus texts reach the log at level 5.
class ZO_CORE_EXPORT ZoMIStream : public ZoMIFound
{
    Q_OBJECT

public:
    ZoMIStream(int id, QObject *parent = nullptr);
    ZoMIStream(const ZoMIStream &other, QObject *parent = nullptr);
    ~ZoMIStream() override;

signals:
    void ImReady(QVariantList data);
    void myStatus(QString str);

public slots:
    virtual void StartProcessing(QVariantList data);

private:
    void forwardStatus();
};
