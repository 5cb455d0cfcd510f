#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

namespace KorvoCore {

// Checks, beside a running request, whether a certificate of a server's
// chain has been revoked: for each certificate and its issuer it fetches the
// first CRL the certificate names (cached on disk until the CRL's next
// update), checks the CRL's signature with the issuer's key and looks for
// the chain's serial numbers in it. Ends every check with one `revocation`.
class KorvoCRL : public QObject
{
    Q_OBJECT

public:
    enum RevocationStatus : int {
        CertNotRevoked = 0,
        CertRevoked = 1,
        CertUnknownRevoked = 2,
        CertCrlUntrusted = 3,
        CRLSignBitMissing = 4,
    };
    Q_ENUM(RevocationStatus)
    enum TrustStatus : int { Trusted = 0, NotTrusted = 1, TrustUnknown = 2 };
    Q_ENUM(TrustStatus)

    explicit KorvoCRL(QObject *parent = nullptr);
    ~KorvoCRL() override;

    // Starts a check of `chain` (leaf first). False when none was started
    // (fewer than two certificates, or a check under way): no signal follows
    // and the caller disposes of the checker.
    bool checkCertificateChain(const QList<QSslCertificate> &chain, const QString &url);

    // The lines that describe a revoked certificate.
    static QStringList describeCertificate(const QSslCertificate &certificate);
    // The cache file name of a CRL URL: hex SHA3-256 of its Latin-1 bytes.
    static QString cacheFileName(const QString &crlUrl);
    static QString cachePath(const QString &crlUrl);

public slots:
    void testCRL();

signals:
    void revocation(KorvoCore::KorvoCRL::RevocationStatus status, const QStringList &details);

private:
    void finish(RevocationStatus status);
    void nextStep();
    void download(const QString &crlUrl);
    void downloaded(QNetworkReply *reply, const QString &crlUrl);
    // Evaluates `bytes` as the CRL of the current subject and issuer.
    void applyStep(const QByteArray &bytes, const QString &crlUrl);
    RevocationStatus evaluateCRL(X509 *issuer, X509_CRL *crl, const QByteArray &bytes, const QString &crlUrl);
    TrustStatus trustCRL(X509_CRL *crl, const QList<QSslCertificate> &chain) const;
    bool useCachedCrl(const QString &crlUrl);

    QNetworkAccessManager *m_network = nullptr; // child, made on first download
    QList<QSslCertificate> m_chain;
    QSet<QString> m_serials;
    RevocationStatus m_status = CertUnknownRevoked;
    QStringList m_details;
    QString m_url;
    bool m_finished = false;
};

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::KorvoCRL::RevocationStatus)
