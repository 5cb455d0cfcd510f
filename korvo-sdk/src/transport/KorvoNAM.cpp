#include "transport/KorvoNAM.h"

#include "transport/KorvoCRL.h"
#include "transport/KorvoProxyAnswer.h"
#include "transport/KorvoRequestContext.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QtDebug>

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

void KorvoNAM::slotEncrypted(QNetworkReply *reply)
{
    if (!reply || KorvoStartValues::clientType() != KorvoStartValues::Enterprise)
        return;
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    EnvironmentMgr *env = KorvoRequestContext::environment();
    if (chain.size() < 2 || (env && env->isPinningActive()))
        return;
    auto *checker = new KorvoCRL(this);
    QPointer<QNetworkReply> weak(reply);
    connect(checker, &KorvoCRL::revocation, this,
            [weak, checker](KorvoCRL::RevocationStatus status, const QStringList &details) {
                if (weak && (status == KorvoCRL::CertRevoked || status == KorvoCRL::CRLSignBitMissing)) {
                    const QString reason = status == KorvoCRL::CertRevoked
                                               ? QStringLiteral("Reason: Revoked")
                                               : QStringLiteral("Reason: Missing CRL signing key usage");
                    qInfo().noquote() << QStringLiteral("CRL check aborting connection for ")
                                             + weak->url().toString() + QLatin1Char(' ') + reason;
                    for (const QString &line : details)
                        qInfo().noquote() << line;
                    weak->abort();
                }
                checker->deleteLater();
            });
    if (!checker->checkCertificateChain(chain, reply->url().toString()))
        checker->deleteLater();
}

} // namespace KorvoCore
