#include "servers/KorvoServerItem.h"

KorvoServerItem::KorvoServerItem(KorvoServerModel *model, const QString &host, int status,
                                 bool configured, const QStringList &certificates)
    : m_model(model), m_host(withoutDefaultPort(host)), m_status(status), m_configured(configured),
      m_certificates(certificates)
{
}

QString KorvoServerItem::withoutDefaultPort(QString host)
{
    return host.remove(QStringLiteral(":443"));
}
