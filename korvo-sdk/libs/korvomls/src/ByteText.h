#pragma once

// Conversions between the interface's byte vectors and Qt's byte arrays and
// CBOR values, shared by the stored state, the wire envelope and the client.

#include "KorvoMlsSdk.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

namespace KorvoMlsSdk::detail {

inline QByteArray toQ(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

inline Bytes fromQ(const QByteArray &bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

inline QString toQ(const std::string &text)
{
    return QString::fromStdString(text);
}

inline Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string text(const QCborValue &v)
{
    return v.toString().toStdString();
}

// A chat metadata item as stored and sent; `locked` marks the frozen item.
inline QCborMap itemToCbor(const ChatMetadataItem &item, bool locked = false)
{
    QCborArray lists;
    for (const std::string &l : item.lists)
        lists.append(toQ(l));
    QCborMap map;
    map[1] = toQ(item.key);
    map[2] = toQ(item.value);
    map[3] = lists;
    map[4] = qint64(item.kind);
    if (locked)
        map[5] = true;
    return map;
}

inline ChatMetadataItem itemFromCbor(const QCborMap &map)
{
    ChatMetadataItem item;
    item.key = text(map[1]);
    item.value = fromQ(map[2].toByteArray());
    for (const QCborValue &l : map[3].toArray())
        item.lists.push_back(text(l));
    item.kind = std::uint32_t(map[4].toInteger());
    return item;
}

} // namespace KorvoMlsSdk::detail
