#include "environment/CertificatePins.h"

#include "crypto/PinnedChainVerifier.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QSslSocket>
#include <QWebSocket>
#include <QtDebug>

namespace {

// The process default TLS configuration's pending system CAs; any thread.
struct DefaultTls
{
    QMutex mutex;
    bool systemCasPending = false;
    bool systemCasRead = false;
    QList<QSslCertificate> systemCas;
};

DefaultTls &defaultTls()
{
    static DefaultTls state;
    return state;
}

const QString kCertHeader = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kCertFooter = QStringLiteral("-----END CERTIFICATE-----");

QSslCertificate certificateFromText(const QString &text)
{
    QString pem = text;
    if (!pem.contains(kCertHeader))
        pem = kCertHeader + QLatin1Char('\n') + pem + QLatin1Char('\n') + kCertFooter;
    else
        pem.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const QList<QSslCertificate> one = QSslCertificate::fromData(pem.toLatin1(), QSsl::Pem);
    return one.isEmpty() ? QSslCertificate() : one.first();
}

void logPublicKeys(const char *what, const QList<QSslCertificate> &certificates)
{
    for (int i = 0; i < certificates.size(); ++i)
        qInfo().noquote() << QStringLiteral("\t%1(%2) Public Key: ").arg(QLatin1String(what)).arg(i)
                + QString::fromLatin1(certificates.at(i).publicKey().toPem());
}

} // namespace

bool CertificatePins::isPinningOn() const
{
    return KorvoStartValues::clientType() == KorvoStartValues::Enterprise
        && KorvoSettings::certPinningEnabled(KorvoSettings::instance());
}

bool CertificatePins::isPinningActive() const
{
    return isPinningOn() && !pinnedCertificates().isEmpty();
}

QList<QSslCertificate> CertificatePins::pinnedCertificates() const
{
    QMutexLocker lock(&m_mutex);
    return m_pins;
}

void CertificatePins::setPinnedCertificates(const QStringList &texts, const QString &sourceLabel)
{
    if (!isPinningOn() || texts.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("LOAD NETWORK CONFIG ") + sourceLabel
            + QStringLiteral(": Pinning ") + QString::number(texts.size())
            + QStringLiteral(" SSL certificates.");
    if (validCertificateCount(texts) == 0) {
        // A list with nothing usable would leave pinning on with no pin,
        // which accepts every chain: the previous pins stay instead.
        qWarning().noquote() << QStringLiteral("LOAD NETWORK CONFIG ") + sourceLabel
                + QStringLiteral(": no valid certificate to pin; the previous pins stay");
        return;
    }
    QList<QSslCertificate> parsed;
    for (const QString &text : texts) {
        if (text.isEmpty())
            continue;
        const QSslCertificate cert = certificateFromText(text);
        if (cert.isNull() || cert.isBlacklisted())
            qDebug() << "LOAD SSL CERTS: *** Invalid certificate used";
        parsed << cert;
    }
    replace(parsed);
}

int CertificatePins::validCertificateCount(const QStringList &texts)
{
    int count = 0;
    for (const QString &text : texts) {
        if (text.isEmpty())
            continue;
        const QSslCertificate cert = certificateFromText(text);
        if (!cert.isNull() && !cert.isBlacklisted())
            ++count;
    }
    return count;
}

void CertificatePins::setPinnedCertificateList(const QList<QSslCertificate> &certificates)
{
    replace(certificates);
}

void CertificatePins::replace(const QList<QSslCertificate> &certificates)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pins = certificates;
    }
    emit pinsReplaced();
}

void CertificatePins::clear()
{
    QMutexLocker lock(&m_mutex);
    m_pins.clear();
}

void CertificatePins::useSystemCaCertificates()
{
    DefaultTls &state = defaultTls();
    QMutexLocker lock(&state.mutex);
    state.systemCasPending = true;
}

QSslConfiguration CertificatePins::defaultSslConfiguration()
{
    DefaultTls &state = defaultTls();
    QMutexLocker lock(&state.mutex);
    if (state.systemCasPending) {
        // The system store does not change while we run: read it once.
        if (!state.systemCasRead) {
            state.systemCas = QSslConfiguration::systemCaCertificates();
            state.systemCasRead = true;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(state.systemCas);
        QSslConfiguration::setDefaultConfiguration(tls);
        state.systemCasPending = false;
    }
    return QSslConfiguration::defaultConfiguration();
}

bool CertificatePins::systemCaCertificatesPending()
{
    DefaultTls &state = defaultTls();
    QMutexLocker lock(&state.mutex);
    return state.systemCasPending;
}

QSslConfiguration CertificatePins::pinnedSslConfiguration() const
{
    QSslConfiguration tls = defaultSslConfiguration();
    QList<QSslCertificate> anchors;
    for (const QSslCertificate &cert : pinnedCertificates()) {
        if (!cert.isNull())
            anchors << cert;
    }
    tls.setCaCertificates(anchors);
    return tls;
}

void CertificatePins::applyTo(QNetworkRequest &request, bool exempt) const
{
    if (exempt || !isPinningActive())
        return;
    request.setSslConfiguration(pinnedSslConfiguration());
}

void CertificatePins::applyTo(QWebSocket *socket, bool exempt) const
{
    if (!socket || exempt || !isPinningActive())
        return;
    socket->setSslConfiguration(pinnedSslConfiguration());
}

bool CertificatePins::isPeerChainPinned(const QList<QSslCertificate> &peerChain, bool exempt,
                                        const QString &hostName) const
{
    const QList<QSslCertificate> pins = pinnedCertificates();
    if (pins.isEmpty() || peerChain.isEmpty() || exempt || !isPinningOn())
        return true;
    QString why;
    if (PinnedChainVerifier::verify(peerChain, pins, hostName, &why))
        return true;
    qInfo() << "IS-PINNED CHECK: Peer Certs Chain Size = " << peerChain.size();
    logPublicKeys("Peer", peerChain);
    qInfo() << "IS-PINNED CHECK: Pinned Certs Chain Size = " << pins.size();
    logPublicKeys("Pinned", pins);
    qInfo().noquote() << "IS-PINNED CHECK: refused:" << why;
    return false;
}

bool CertificatePins::pinCheckOverridesTlsErrors(const QList<QSslError> &errors,
                                                 const QList<QSslCertificate> &peerChain,
                                                 const QString &hostName) const
{
    if (errors.isEmpty() || !isPinningActive() || peerChain.isEmpty() || hostName.isEmpty())
        return false;
    QString why;
    if (!PinnedChainVerifier::verify(peerChain, pinnedCertificates(), hostName, &why)) {
        qInfo().noquote() << "IS-PINNED CHECK: handshake refused:" << why;
        return false;
    }
    qInfo() << "IS-PINNED CHECK: handshake accepted by the pinned key despite" << errors.size()
            << "TLS certificate error(s)";
    return true;
}

// The handlers run on the socket's own thread (the socket is their context),
// so the errors are ignored before the socket decides to abort.
void CertificatePins::guardHandshake(QNetworkReply *reply, bool exempt) const
{
    if (!reply || exempt)
        return;
    QPointer<const CertificatePins> pins(this);
    connect(reply, &QNetworkReply::sslErrors, reply, [pins, reply](const QList<QSslError> &errors) {
        if (pins
            && pins->pinCheckOverridesTlsErrors(errors, reply->sslConfiguration().peerCertificateChain(),
                                                reply->url().host()))
            reply->ignoreSslErrors(errors);
    });
}

void CertificatePins::guardHandshake(QWebSocket *socket, bool exempt) const
{
    if (!socket || exempt)
        return;
    QPointer<const CertificatePins> pins(this);
    connect(socket, &QWebSocket::sslErrors, socket, [pins, socket](const QList<QSslError> &errors) {
        if (pins
            && pins->pinCheckOverridesTlsErrors(errors, socket->sslConfiguration().peerCertificateChain(),
                                                socket->requestUrl().host()))
            socket->ignoreSslErrors(errors);
    });
}

void CertificatePins::guardHandshake(QSslSocket *socket, bool exempt) const
{
    if (!socket || exempt)
        return;
    QPointer<const CertificatePins> pins(this);
    connect(socket, &QSslSocket::sslErrors, socket, [pins, socket](const QList<QSslError> &errors) {
        const QString host = socket->peerVerifyName().isEmpty() ? socket->peerName() : socket->peerVerifyName();
        if (pins && pins->pinCheckOverridesTlsErrors(errors, socket->peerCertificateChain(), host))
            socket->ignoreSslErrors(errors);
    });
}
