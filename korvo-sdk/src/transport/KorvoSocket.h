#pragma once

#include "transport/KorvoNetworkBase.h"

#include <QNetworkProxy>
#include <QWebSocket>

class QAuthenticator;

namespace KorvoCore {

// The system's web socket. Proxy challenges are answered like the network
// manager answers them: with the process-wide credentials, at most
// KorvoProxyCredentials::attemptLimit times for one set, so a refusing proxy
// cannot make it offer the same credentials for ever.
class KorvoSocket : public QWebSocket, public KorvoNetworkBase
{
    Q_OBJECT

public:
    KorvoSocket(const QString &origin, QWebSocketProtocol::Version version, QObject *parent = nullptr);

signals:
    void signalProxyAuthenticationFailed();

public slots:
    void slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
};

} // namespace KorvoCore
