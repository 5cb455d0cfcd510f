#include "messaging/KorvoAPICode.h"

#include <QDebug>
#include <QString>

namespace KorvoCore {

KorvoAPICode::KorvoAPICode(const QByteArray &body, int *code)
{
    if (body.isEmpty()) {
        qWarning() << "KorvoAPICode: empty input";
        return;
    }
    bool ok = false;
    const int parsed = QString::fromUtf8(body).toInt(&ok, 10);
    if (!ok)
        return;
    m_code = parsed;
    if (code)
        *code = parsed;
}

} // namespace KorvoCore
