/*
 * Sets up stream modules so that the texts they send through myStatus reach the log through the
 * state signal.
 */
#include "core/zomistream.h"

ZoMIStream::ZoMIStream(int id, QObject *parent)
    : ZoMIFound(id, parent)
{
    mt = Stream;
    forwardStatus();
}

ZoMIStream::ZoMIStream(const ZoMIStream &other, QObject *parent)
    : ZoMIFound(other, parent)
{
    // The kind is copied with the module but connections are not, so the copy makes its own
    // forwarding connection.
    forwardStatus();
}

ZoMIStream::~ZoMIStream() = default;

void ZoMIStream::StartProcessing(QVariantList) { }

void ZoMIStream::forwardStatus()
{
    // Signal to signal, taking state's default level.
    connect(this, SIGNAL(myStatus(QString)), this, SIGNAL(state(QString)));
}
