#pragma once

#include <QByteArray>
#include <QJsonObject>

// Peak-search parameters of one interrogator channel or switch position as
// stored in `finder_params.params`: one JSON object, UTF-8. Each interrogator
// family has its own record with its own three keys; the key sets do not
// overlap, so a text written by one record reads as defaults in the others.
class ChannelParams
{
public:
    virtual ~ChannelParams();

    // The record as indented JSON: members in key order, four-space indent,
    // closing brace followed by a line feed.
    virtual QByteArray serialize() const = 0;

    // The root object of a stored text; empty when the text is empty, not
    // JSON, or not an object. Parse errors are deliberately not reported: a
    // record always comes out complete. Parse a text once with this and hand
    // the object to every record that reads it.
    static QJsonObject rootObject(const QByteArray &text);

protected:
    ChannelParams() = default;
    ChannelParams(const ChannelParams &) = default;
    ChannelParams &operator=(const ChannelParams &) = default;

    static QByteArray toIndentedJson(const QJsonObject &object);
    // A JSON number truncated toward zero and held inside the int range.
    static int truncatedInt(double value);
};
