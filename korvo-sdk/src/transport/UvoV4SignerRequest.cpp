#include "transport/UvoV4SignerRequest.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace KorvoCore {

namespace {

QByteArray hmac(const QByteArray &key, const QString &text)
{
    return QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

UvoV4SignerRequest::UvoV4SignerRequest(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_hosts(UvoCloudHosts::current())
{
}

void UvoV4SignerRequest::setPayload(const QByteArray &body)
{
    m_payload = body;
    m_payloadHash = sha256Hex(body);
}

void UvoV4SignerRequest::prepare(const QStringList &credentials, const QByteArray &body)
{
    m_accessKeyId = credentials.value(0);
    m_secretAccessKey = credentials.value(1);
    m_sessionToken = credentials.value(2);
    setPayload(body);
    m_date = m_clock().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QLatin1Char('Z');
}

QByteArray UvoV4SignerRequest::signingKey() const
{
    QByteArray key = (QStringLiteral("UVO4") + m_secretAccessKey).toUtf8();
    for (const QString &part : {m_date.left(8), m_region, m_service, QStringLiteral("uvo4_request")})
        key = hmac(key, part);
    return key;
}

QString UvoV4SignerRequest::authorization(const QString &canonicalHeaders, const QString &signedHeaders,
                                          const QString &path)
{
    const QString scope = m_date.left(8) + QLatin1Char('/') + m_region + QLatin1Char('/') + m_service
                          + QStringLiteral("/uvo4_request");
    const QString canonicalRequest = QStringLiteral("%1\n%2%3\n\n%4\n%5\n%6")
                                         .arg(m_method, QStringLiteral("/"), path, canonicalHeaders, signedHeaders,
                                              m_payloadHash);
    const QString stringToSign = QStringLiteral("%1\n%2\n%3\n%4")
                                     .arg(QLatin1String(algorithm), m_date, scope,
                                          sha256Hex(canonicalRequest.toUtf8()));
    const QString signature = QString::fromLatin1(hmac(signingKey(), stringToSign).toHex());
    m_authorization = QStringLiteral("%1 Credential=%2/%3, SignedHeaders=%4, Signature=%5")
                          .arg(QLatin1String(algorithm), m_accessKeyId, scope, signedHeaders, signature);
    return m_authorization;
}

UvoV4SignerRequest::Headers UvoV4SignerRequest::signDataStreamRequest(const QStringList &credentials,
                                                                       const QByteArray &body,
                                                                       const QString &region)
{
    prepare(credentials, body);
    m_region = region;
    m_fips = false;
    m_service = QStringLiteral("ulvaran");
    m_method = QStringLiteral("POST");
    m_host = m_hosts.dataStreamTemplate.arg(region);
    m_contentType = QLatin1String(jsonContentType);
    m_target = QLatin1String(dataStreamTarget);
    const QString canonical = QStringLiteral("content-type:%1\nhost:%2\nx-qrv-date:%3\nx-qrv-security-token:%4\n"
                                             "x-qrv-target:%5\n")
                                  .arg(m_contentType, m_host, m_date, m_sessionToken, m_target);
    const QString auth = authorization(
        canonical, QStringLiteral("content-type;host;x-qrv-date;x-qrv-security-token;x-qrv-target"), QString());
    return {{QStringLiteral("Content-Type"), m_contentType},
            {QStringLiteral("X-Qrv-Date"), m_date},
            {QStringLiteral("X-Qrv-Target"), m_target},
            {QStringLiteral("X-Qrv-Security-Token"), m_sessionToken},
            {QStringLiteral("Authorization"), auth}};
}

void UvoV4SignerRequest::setUpTranslation(const QString &region, bool fips)
{
    m_region = region;
    m_fips = fips;
    m_service = QStringLiteral("translate");
    m_method = QStringLiteral("POST");
    m_contentType = QLatin1String(jsonContentType);
    m_target = QLatin1String(translationTarget);
    m_host = m_service + (fips ? QStringLiteral("-fips.") : QStringLiteral(".")) + region + m_hosts.cloudDomain;
    m_url = QUrl(QStringLiteral("https://") + m_host);
}

UvoV4SignerRequest::Headers UvoV4SignerRequest::signTranslationRequest(const QStringList &credentials,
                                                                        const QByteArray &body,
                                                                        const QString &region, bool fips)
{
    prepare(credentials, body);
    setUpTranslation(region, fips);
    const QString canonical = QStringLiteral("content-type:%1\nhost:%2\nx-qrv-date:%3\nx-qrv-target:%4\n")
                                  .arg(m_contentType, m_host, m_date, m_target);
    const QString auth = authorization(canonical, QStringLiteral("content-type;host;x-qrv-date;x-qrv-target"),
                                       QString());
    Headers headers{{QStringLiteral("Content-Type"), m_contentType},
                    {QStringLiteral("X-Qrv-Date"), m_date},
                    {QStringLiteral("X-Qrv-Target"), m_target}};
    if (!m_sessionToken.isEmpty())
        headers.insert(QStringLiteral("X-Qrv-Security-Token"), m_sessionToken);
    headers.insert(QStringLiteral("Authorization"), auth);
    return headers;
}

UvoV4SignerRequest::Headers UvoV4SignerRequest::signObjectStorageRequest(
    const QStringList &credentials, const QByteArray &body, const QString &region, bool fips,
    const QString &bucket, const QString &objectKey, const QString &method)
{
    prepare(credentials, body);
    m_region = region;
    m_fips = fips;
    m_service = QStringLiteral("z4");
    m_method = method;
    m_host = fips ? m_hosts.objectStoreFipsHost : m_hosts.objectStoreHost;
    const QString path = bucket + QLatin1Char('/') + objectKey;
    m_url = QUrl(QStringLiteral("https://") + m_host + QLatin1Char('/') + path);
    const QString canonical = QStringLiteral("host:%1\nx-qrv-content-sha256:%2\nx-qrv-date:%3\n")
                                  .arg(m_host, m_payloadHash, m_date);
    const QString auth = authorization(canonical, QStringLiteral("host;x-qrv-content-sha256;x-qrv-date"), path);
    Headers headers{{QStringLiteral("x-qrv-content-sha256"), m_payloadHash},
                    {QStringLiteral("X-Qrv-Date"), m_date},
                    {QStringLiteral("Authorization"), auth}};
    if (!m_sessionToken.isEmpty())
        headers.insert(QStringLiteral("X-Qrv-Security-Token"), m_sessionToken);
    return headers;
}

} // namespace KorvoCore
