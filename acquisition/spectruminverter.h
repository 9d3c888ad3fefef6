#pragma once

#include "app/channelsensors.h"
#include "finders/searchparams.h"

#include <QObject>

// Negates the power of every spectrum whose peak-search parameters carry the
// inversion flag, in place in the spectrum's shared point container, and
// passes the vector on. Lives in the GUI thread; the spectra it gets must not
// be read by another thread while setRawSensors runs, so it sits before any
// queued hop.
class SpectrumInverter : public QObject
{
    Q_OBJECT

public:
    SpectrumInverter(QVector<SearchParams> searchParams, QObject *parent = nullptr);

    QVector<SearchParams> getSearchParamsVector() const { return searchParams; }

public slots:
    void setRawSensors(ChannelsVector _channels);

signals:
    // Once per setRawSensors, every spectrum of the call in its order.
    void getInvertedRawSensors(ChannelsVector _channels);

private:
    // The first entry that belongs to the spectrum, or null.
    const SearchParams *paramsOf(const ChannelSensors &channel) const;

    const QVector<SearchParams> searchParams;
};
