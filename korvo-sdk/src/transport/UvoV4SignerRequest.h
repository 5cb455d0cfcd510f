#pragma once

#include "transport/UvoCloudHosts.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace KorvoCore {

// Signs one request to a cloud service with the version-4 HMAC-SHA256
// scheme and answers the headers to send with it. Made for one request,
// on the caller's thread.
class UvoV4SignerRequest : public QObject
{
    Q_OBJECT

public:
    using Headers = QMap<QString, QString>;
    using Clock = std::function<QDateTime()>;

    explicit UvoV4SignerRequest(QObject *parent = nullptr);

    // `credentials`: access key id, secret access key, session token.
    Headers signDataStreamRequest(const QStringList &credentials, const QByteArray &body, const QString &region);
    Headers signTranslationRequest(const QStringList &credentials, const QByteArray &body, const QString &region,
                                   bool fips);
    Headers signObjectStorageRequest(const QStringList &credentials, const QByteArray &body, const QString &region,
                                     bool fips, const QString &bucket, const QString &objectKey,
                                     const QString &method);

    QUrl requestUrl() const { return m_url; }
    QString host() const { return m_host; }
    QString date() const { return m_date; }
    QString payloadHash() const { return m_payloadHash; }

    void setPayload(const QByteArray &body);
    void setUpTranslation(const QString &region, bool fips);
    // The signing core: the Authorization value for the fields in place.
    QString authorization(const QString &canonicalHeaders, const QString &signedHeaders, const QString &path);

    // Where the signing time comes from (UTC); the system clock by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setHosts(const UvoCloudHosts &hosts) { m_hosts = hosts; }

    static constexpr const char *algorithm = "UVO4-HMAC-SHA256";
    static constexpr const char *jsonContentType = "application/x-qrv-json-1.1";
    static constexpr const char *dataStreamTarget = "Ulvaran_20131202.PutRecords";
    static constexpr const char *translationTarget = "UvoVairnFrontendService_20170701.TranslateText";

private:
    void prepare(const QStringList &credentials, const QByteArray &body);
    QByteArray signingKey() const;

    QString m_accessKeyId;
    QString m_secretAccessKey;
    QString m_sessionToken;
    QString m_service;
    QString m_region;
    bool m_fips = false;
    QString m_method;
    QString m_target;
    QString m_contentType;
    QByteArray m_payload;
    QUrl m_url;
    QString m_payloadHash;
    QString m_authorization;
    QString m_host;
    QString m_date;
    Clock m_clock;
    UvoCloudHosts m_hosts;
};

} // namespace KorvoCore
