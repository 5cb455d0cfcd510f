#include "transport/KorvoCRL.h"

#include "environment/CertificatePins.h"
#include "process/KorvoAppContext.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtDebug>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace KorvoCore {

namespace {

// Guards the existence test, the writing and the removal of cache files,
// which checks on several threads share.
QMutex cacheMutex;

constexpr int cacheStreamVersion = 19;

struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct CrlFree { void operator()(X509_CRL *c) const { X509_CRL_free(c); } };
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

X509Ptr readCertificate(const QSslCertificate &certificate)
{
    const QByteArray pem = certificate.toPem();
    BioPtr bio = memoryBio(pem);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CrlPtr readCrl(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    BioPtr der = memoryBio(bytes);
    if (X509_CRL *crl = der ? d2i_X509_CRL_bio(der.get(), nullptr) : nullptr)
        return CrlPtr(crl);
    BioPtr pem = memoryBio(bytes);
    return CrlPtr(pem ? PEM_read_bio_X509_CRL(pem.get(), nullptr, nullptr, nullptr) : nullptr);
}

QString serialText(const ASN1_INTEGER *serial)
{
    if (!serial || serial->length <= 0)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char *>(serial->data), serial->length);
}

QString asn1Text(const ASN1_STRING *text)
{
    if (!text)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)),
                               ASN1_STRING_length(text));
}

QStringList distributionPoints(X509 *certificate)
{
    QStringList urls;
    auto *points = static_cast<STACK_OF(DIST_POINT) *>(
        X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
    if (!points)
        return urls;
    for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT_NAME *name = sk_DIST_POINT_value(points, i)->distpoint;
        if (!name)
            continue;
        if (name->type == 0) {
            for (int j = 0; j < sk_GENERAL_NAME_num(name->name.fullname); ++j) {
                const GENERAL_NAME *general = sk_GENERAL_NAME_value(name->name.fullname, j);
                if (general->type == GEN_URI || general->type == GEN_DNS || general->type == GEN_EMAIL)
                    urls << asn1Text(general->d.ia5);
            }
        } else {
            for (int j = 0; j < sk_X509_NAME_ENTRY_num(name->name.relativename); ++j)
                urls << asn1Text(X509_NAME_ENTRY_get_data(sk_X509_NAME_ENTRY_value(name->name.relativename, j)));
        }
    }
    CRL_DIST_POINTS_free(points);
    return urls;
}

// An absent next update is treated as already passed: such a CRL gives
// no bound on how long it may be trusted.
QDateTime nextUpdateOf(const X509_CRL *crl)
{
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
    struct tm parts = {};
    if (!next || ASN1_TIME_to_tm(next, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

bool stale(const QDateTime &nextUpdate)
{
    return !nextUpdate.isValid() || QDateTime::currentDateTimeUtc() > nextUpdate;
}

QString joined(const QStringList &values)
{
    return values.join(QLatin1Char(' '));
}

} // namespace

KorvoCRL::KorvoCRL(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<KorvoCore::KorvoCRL::RevocationStatus>("KorvoCRL::RevocationStatus");
    qRegisterMetaType<KorvoCore::KorvoCRL::TrustStatus>("KorvoCRL::TrustStatus");
}

KorvoCRL::~KorvoCRL() = default;

QString KorvoCRL::cacheFileName(const QString &crlUrl)
{
    return QString::fromLatin1(QCryptographicHash::hash(crlUrl.toLatin1(), QCryptographicHash::Sha3_256).toHex());
}

QString KorvoCRL::cachePath(const QString &crlUrl)
{
    return KorvoAppContext::crlDir().path() + QLatin1Char('/') + cacheFileName(crlUrl);
}

bool KorvoCRL::checkCertificateChain(const QList<QSslCertificate> &chain, const QString &url)
{
    m_url = url;
    if (!m_chain.isEmpty() || m_finished)
        return false;
    if (chain.size() < 2) {
        qDebug().noquote() << QStringLiteral("CRL check requires at least 2 certificates");
        return false;
    }
    m_details.clear();
    m_chain = chain;
    for (int i = 1; i < chain.size(); ++i) {
        X509Ptr issuer = readCertificate(chain.at(i));
        if (!issuer)
            continue;
        X509_check_purpose(issuer.get(), -1, -1);
        const uint32_t flags = X509_get_extension_flags(issuer.get());
        const uint32_t usage = X509_get_key_usage(issuer.get());
        if (!(flags & EXFLAG_KUSAGE) || (usage & KU_CRL_SIGN))
            continue;
        qDebug().noquote() << QStringLiteral("************************* ") + QString::fromLatin1(chain.at(i).toPem());
        qInfo().noquote() << QStringLiteral("CRL Sign bit is NOT set");
        qDebug().noquote() << QStringLiteral("URL:: ") + url;
        qDebug() << "flags::" << flags;
        qDebug() << "EXFLAG_KUSAGE::" << EXFLAG_KUSAGE;
        qDebug() << "(flags & EXFLAG_KUSAGE)::" << (flags & EXFLAG_KUSAGE);
        qDebug() << "kusage::" << usage;
        qDebug() << "KU_CRL_SIGN::" << KU_CRL_SIGN;
        qDebug() << "(kusage & KU_CRL_SIGN)::" << (usage & KU_CRL_SIGN);
        qDebug().noquote() << QStringLiteral("*************************");
        finish(CRLSignBitMissing);
        return true;
    }
    testCRL();
    return true;
}

void KorvoCRL::finish(RevocationStatus status)
{
    if (m_finished)
        return;
    m_finished = true;
    m_chain.clear();
    const QStringList details = std::exchange(m_details, {});
    emit revocation(status, details);
}

void KorvoCRL::testCRL()
{
    if (m_finished)
        return;
    if (m_chain.size() < 2 || m_status == CertRevoked || m_status == CRLSignBitMissing) {
        finish(m_status);
        return;
    }
    m_serials.clear();
    for (const QSslCertificate &certificate : std::as_const(m_chain)) {
        X509Ptr x = readCertificate(certificate);
        const QString serial = x ? serialText(X509_get_serialNumber(x.get())) : QString();
        if (!serial.isEmpty())
            m_serials.insert(serial);
    }
    X509Ptr subject = readCertificate(m_chain.at(0));
    X509Ptr issuer = readCertificate(m_chain.at(1));
    const QStringList urls = subject ? distributionPoints(subject.get()) : QStringList();
    if (!subject || !issuer || urls.isEmpty()) {
        m_details.clear();
        finish(CertUnknownRevoked);
        return;
    }
    const QString crlUrl = urls.first();
    if (!useCachedCrl(crlUrl))
        download(crlUrl);
}

bool KorvoCRL::useCachedCrl(const QString &crlUrl)
{
    const QString path = cachePath(crlUrl);
    {
        QMutexLocker lock(&cacheMutex);
        if (!QFile::exists(path))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        finish(CertUnknownRevoked);
        return true;
    }
    QDataStream in(&file);
    in.setVersion(cacheStreamVersion);
    QString storedUrl;
    QDateTime nextUpdate;
    QByteArray bytes;
    in >> storedUrl >> nextUpdate >> bytes;
    file.close();
    if (in.status() == QDataStream::Ok && !stale(nextUpdate)) {
        if (bytes.isEmpty()) {
            finish(CertUnknownRevoked);
            return true;
        }
        applyStep(bytes, crlUrl);
        nextStep();
        return true;
    }
    QMutexLocker lock(&cacheMutex);
    QFile::remove(path);
    return false;
}

void KorvoCRL::download(const QString &crlUrl)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(QNetworkRequest(QUrl(crlUrl)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, crlUrl] { downloaded(reply, crlUrl); });
}

void KorvoCRL::downloaded(QNetworkReply *reply, const QString &crlUrl)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        QString name;
        QDebug(&name).nospace() << reply->error();
        qDebug().noquote() << QStringLiteral("QNetwork error code ") + name;
        finish(CertUnknownRevoked);
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty()) {
        finish(CertUnknownRevoked);
        return;
    }
    applyStep(bytes, crlUrl);
    nextStep();
}

void KorvoCRL::nextStep()
{
    if (!m_chain.isEmpty())
        m_chain.removeFirst();
    testCRL();
}

void KorvoCRL::applyStep(const QByteArray &bytes, const QString &crlUrl)
{
    CrlPtr crl = readCrl(bytes);
    if (!crl || m_chain.size() < 2)
        return;
    X509Ptr issuer = readCertificate(m_chain.at(1));
    const RevocationStatus result = evaluateCRL(issuer.get(), crl.get(), bytes, crlUrl);
    if (result == CertRevoked)
        m_details << describeCertificate(m_chain.at(0));
    if (trustCRL(crl.get(), m_chain) != Trusted)
        return;
    m_status = result;
    if (result == CertRevoked)
        qInfo().noquote() << m_url + QStringLiteral(" CRL trusted and certificate revoked.");
}

KorvoCRL::RevocationStatus KorvoCRL::evaluateCRL(X509 *issuer, X509_CRL *crl, const QByteArray &bytes,
                                                 const QString &crlUrl)
{
    if (m_serials.isEmpty() || !issuer || !crl || bytes.isEmpty())
        return CertUnknownRevoked;
    X509_check_purpose(issuer, -1, -1);
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    const QDateTime nextUpdate = nextUpdateOf(crl);
    if (stale(nextUpdate))
        return CertUnknownRevoked;
    const int verified = key ? X509_CRL_verify(crl, key) : 0;
    if (verified != 1) {
        // Not the issuer's CRL: it decides nothing and is not kept.
        qInfo() << "CRL check unable to match signature, revoking" << verified;
        return CertRevoked;
    }
    {
        QMutexLocker lock(&cacheMutex);
        const QString path = cachePath(crlUrl);
        if (!QFile::exists(path)) {
            QDir().mkpath(KorvoAppContext::crlDir().path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                QDataStream out(&file);
                out.setVersion(cacheStreamVersion);
                out << crlUrl << nextUpdate << bytes;
                file.close();
                KorvoAppContext::restrictToOwner(path);
            }
        }
    }
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    for (int i = 0; revoked && i < sk_X509_REVOKED_num(revoked); ++i) {
        const QString serial = serialText(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)));
        if (!serial.isEmpty() && m_serials.contains(serial))
            return CertRevoked;
    }
    return CertNotRevoked;
}

// The chain under test must lead to an anchor of the system store; the
// presented certificates serve only as intermediates, never as anchors.
KorvoCRL::TrustStatus KorvoCRL::trustCRL(X509_CRL *crl, const QList<QSslCertificate> &chain) const
{
    if (!crl || chain.size() < 2)
        return TrustUnknown;
    X509_STORE *store = X509_STORE_new();
    if (!store)
        return TrustUnknown;
    for (const QSslCertificate &anchor : CertificatePins::defaultSslConfiguration().caCertificates()) {
        if (X509Ptr x = readCertificate(anchor))
            X509_STORE_add_cert(store, x.get());
    }
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    std::vector<X509Ptr> held;
    for (int i = 1; i < chain.size(); ++i) {
        if (X509Ptr x = readCertificate(chain.at(i))) {
            sk_X509_push(untrusted, x.get());
            held.push_back(std::move(x));
        }
    }
    X509Ptr subject = readCertificate(chain.at(0));
    X509_STORE_CTX *context = X509_STORE_CTX_new();
    TrustStatus trust = TrustUnknown;
    if (context && subject && X509_STORE_CTX_init(context, store, subject.get(), untrusted) == 1) {
        const int ok = X509_verify_cert(context);
        if (ok == 1) {
            trust = Trusted;
        } else {
            qInfo().noquote() << QStringLiteral("CRL Trust Failure: ")
                                     + QString::fromLatin1(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context)));
            trust = ok == 0 ? NotTrusted : TrustUnknown;
        }
    }
    X509_STORE_CTX_free(context);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return trust;
}

QStringList KorvoCRL::describeCertificate(const QSslCertificate &c)
{
    qInfo().noquote() << QStringLiteral("Certificate Revoked!");
    const auto subject = [&c](QSslCertificate::SubjectInfo f) { return joined(c.subjectInfo(f)); };
    const auto issuer = [&c](QSslCertificate::SubjectInfo f) { return joined(c.issuerInfo(f)); };
    return {
        QStringLiteral("Organization: %1").arg(subject(QSslCertificate::Organization)),
        QStringLiteral("Subunit: %1").arg(subject(QSslCertificate::OrganizationalUnitName)),
        QStringLiteral("Country: %1").arg(subject(QSslCertificate::CountryName)),
        QStringLiteral("Locality: %1").arg(subject(QSslCertificate::LocalityName)),
        QStringLiteral("State/Province: %1").arg(subject(QSslCertificate::StateOrProvinceName)),
        QStringLiteral("Common Name: %1").arg(subject(QSslCertificate::CommonName)),
        QStringLiteral("Serial: %1").arg(QString::fromLatin1(c.serialNumber().toHex())),
        QStringLiteral("Issuer Organization: %1").arg(issuer(QSslCertificate::Organization)),
        QStringLiteral("Issuer Unit Name: %1").arg(issuer(QSslCertificate::OrganizationalUnitName)),
        QStringLiteral("Issuer Country: %1").arg(issuer(QSslCertificate::CountryName)),
        QStringLiteral("Issuer Locality: %1").arg(issuer(QSslCertificate::LocalityName)),
        QStringLiteral("Issuer State/Province: %1").arg(issuer(QSslCertificate::StateOrProvinceName)),
        QStringLiteral("Issuer Common Name: %1").arg(issuer(QSslCertificate::CommonName)),
    };
}

} // namespace KorvoCore
