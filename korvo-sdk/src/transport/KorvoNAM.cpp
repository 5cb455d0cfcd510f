#include "transport/KorvoNAM.h"

#include "transport/KorvoProxyAnswer.h"

#include <QNetworkReply>

namespace KorvoCore {

KorvoNAM::KorvoNAM(QObject *parent)
    : QNetworkAccessManager(parent)
{
    connect(this, &QNetworkAccessManager::encrypted, this, &KorvoNAM::slotEncrypted);
}

void KorvoNAM::handleProxyRequired(QAuthenticator *authenticator)
{
    if (!KorvoProxyAnswer::answer(authenticator, Q_FUNC_INFO))
        emit signalProxyAuthenticationFailed();
}

void KorvoNAM::slotProxyAuthenticationRequired(const QNetworkProxy &, QAuthenticator *authenticator)
{
    handleProxyRequired(authenticator);
}

void KorvoNAM::slotAuthentication(QNetworkReply *, QAuthenticator *authenticator)
{
    handleProxyRequired(authenticator);
}

void KorvoNAM::slotEncrypted(QNetworkReply *)
{
}

} // namespace KorvoCore
