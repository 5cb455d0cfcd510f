#pragma once

#include "transport/KorvoNetworkBase.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

class QAuthenticator;
class QNetworkReply;

namespace KorvoCore {

// The system's network access manager: answers proxy challenges with the
// process-wide proxy credentials (at most KorvoProxyCredentials::attemptLimit
// times for one set) and starts a revocation check on new encrypted
// connections of Enterprise clients.
class KorvoNAM : public QNetworkAccessManager, public KorvoNetworkBase
{
    Q_OBJECT

public:
    explicit KorvoNAM(QObject *parent = nullptr);

    // Answers one proxy challenge; leaves `authenticator` untouched (so the
    // proxy refuses) and asks for new credentials when none are usable.
    void handleProxyRequired(QAuthenticator *authenticator);

signals:
    void signalProxyAuthenticationFailed();

public slots:
    void slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotEncrypted(QNetworkReply *reply);
};

} // namespace KorvoCore
