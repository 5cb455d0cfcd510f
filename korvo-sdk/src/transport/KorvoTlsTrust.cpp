#include "transport/KorvoTlsTrust.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "transport/KorvoRequestContext.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtDebug>

namespace KorvoCore {

namespace {

KorvoRequestContext *contextOf(QNetworkReply *reply)
{
    return qobject_cast<KorvoRequestContext *>(reply->request().originatingObject());
}

// Which pin set applies to the reply, and whether its chain passes it.
// `applies` is false when no pin set covers the request.
bool chainPinned(QNetworkReply *reply, KorvoRequestContext *context, bool *applies)
{
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    const QString host = reply->url().host();
    if (!context->pinnedCertificates.isEmpty()) {
        *applies = true;
        return context->isPeerChainPinned(chain, host);
    }
    EnvironmentMgr *env = KorvoRequestContext::environment();
    *applies = env && !context->useSystemCaCertificates && env->isPinningActive();
    return !*applies || env->isPeerChainPinned(chain, false, host);
}

QString joined(const QStringList &values, const QString &separator = QStringLiteral(" "))
{
    return values.join(separator);
}

} // namespace

bool KorvoTlsTrust::checkPinnedCertificate(QNetworkReply *reply)
{
    KorvoRequestContext *context = contextOf(reply);
    if (!context) {
        reply->abort();
        return false;
    }
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    const QString host = reply->url().host();
    if (!context->pinnedCertificates.isEmpty()) {
        if (context->isPeerChainPinned(chain, host))
            return true;
        qCritical().noquote() << QStringLiteral("SSL ERROR: request is not pinned to unique cert.");
        reply->abort();
        return false;
    }
    EnvironmentMgr *env = KorvoRequestContext::environment();
    if (!env || env->isPeerChainPinned(chain, context->useSystemCaCertificates, host))
        return true;
    qCritical().noquote() << QStringLiteral("SSL ERROR: request is not pinned to default cert.");
    reply->abort();
    return false;
}

bool KorvoTlsTrust::judgeSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    KorvoRequestContext *context = contextOf(reply);
    bool applies = false;
    if (context && chainPinned(reply, context, &applies) && applies) {
        reply->ignoreSslErrors(errors);
        return true;
    }
    QString list;
    QDebug(&list) << errors;
    qCritical().noquote() << QStringLiteral("*** SSL ERRORS ") + list;
    return false;
}

QString KorvoTlsTrust::fitted(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '), true);
}

void KorvoTlsTrust::logHandshakeDiagnostics(QNetworkReply *reply)
{
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    for (int i = 0; i < chain.size(); ++i) {
        const QSslCertificate &c = chain.at(i);
        qInfo() << "Certificate" << i;
        const auto subject = [&c](QSslCertificate::SubjectInfo f) { return joined(c.subjectInfo(f)); };
        const auto issuer = [&c](QSslCertificate::SubjectInfo f) { return joined(c.issuerInfo(f)); };
        const QStringList lines{
            QStringLiteral("Organization: %1").arg(subject(QSslCertificate::Organization)),
            QStringLiteral("Subunit: %1").arg(subject(QSslCertificate::OrganizationalUnitName)),
            QStringLiteral("Country: %1").arg(subject(QSslCertificate::CountryName)),
            QStringLiteral("Locality: %1").arg(subject(QSslCertificate::LocalityName)),
            QStringLiteral("State/Province: %1").arg(subject(QSslCertificate::StateOrProvinceName)),
            QStringLiteral("Common Name: %1").arg(subject(QSslCertificate::CommonName)),
            QStringLiteral("Serial: %1").arg(QString::fromLatin1(c.serialNumber())),
            QStringLiteral("Issuer Organization: %1").arg(issuer(QSslCertificate::Organization)),
            QStringLiteral("Issuer Unit Name: %1").arg(issuer(QSslCertificate::OrganizationalUnitName)),
            QStringLiteral("Issuer Country: %1").arg(issuer(QSslCertificate::CountryName)),
            QStringLiteral("Issuer Locality: %1").arg(issuer(QSslCertificate::LocalityName)),
            QStringLiteral("Issuer State/Province: %1").arg(issuer(QSslCertificate::StateOrProvinceName)),
            QStringLiteral("Issuer Common Name: %1").arg(issuer(QSslCertificate::CommonName)),
        };
        for (const QString &line : lines)
            qInfo().noquote() << QStringLiteral("\t") + line;
    }
    qInfo().noquote() << QStringLiteral("Available CA certificates:");
    const QList<QSslCertificate> cas = CertificatePins::defaultSslConfiguration().caCertificates();
    for (const QSslCertificate &ca : cas)
        qInfo().noquote() << QStringLiteral("COMMON NAME: ")
                                 + fitted(joined(ca.subjectInfo(QSslCertificate::CommonName), QStringLiteral(",")), 40)
                                 + QStringLiteral(",\tISSUER:")
                                 + fitted(joined(ca.issuerInfo(QSslCertificate::CommonName), QStringLiteral(",")), 40)
                                 + QStringLiteral(",\tSERIAL: ") + QString::fromLatin1(ca.serialNumber());
}

} // namespace KorvoCore
