#pragma once

#include <QString>

namespace KorvoCore {

// The outcome of one decode step of a received message: status 1 success,
// a negative failure class otherwise; errorKind indexes the decode error
// texts (0 none).
struct KorvoDecodeResult
{
    qint32 status = 0;
    qint32 reserved = 0; // always 0
    qint32 errorKind = 0;
    QString text;
};

} // namespace KorvoCore
