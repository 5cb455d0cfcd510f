#pragma once

// Conversions between the interface's byte vectors and Qt's byte arrays.

#include "KorvoMlsSdk.h"

#include <QByteArray>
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

} // namespace KorvoMlsSdk::detail
