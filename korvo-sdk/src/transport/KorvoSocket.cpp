#include "transport/KorvoSocket.h"

#include "transport/KorvoProxyAnswer.h"

namespace KorvoCore {

KorvoSocket::KorvoSocket(const QString &origin, QWebSocketProtocol::Version version, QObject *parent)
    : QWebSocket(origin, version, parent)
{
    qRegisterMetaType<QNetworkProxy>();
}

void KorvoSocket::slotProxyAuthenticationRequired(const QNetworkProxy &, QAuthenticator *authenticator)
{
    if (!KorvoProxyAnswer::answer(authenticator, Q_FUNC_INFO))
        emit signalProxyAuthenticationFailed();
}

} // namespace KorvoCore
