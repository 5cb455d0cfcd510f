#pragma once

#include "transport/KorvoServerAPI.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QVariant>

class QNetworkReply;
class EnvironmentMgr;

namespace KorvoCore {

class KorvoHttpRequest;
class KorvoJobContext;

// One server request from construction to completion. The base fixes the
// order of the steps, the retry rules, session expiry and the request's own
// certificate pins; concrete contexts build the JSON, the HTTP request and
// handle the reply, and each declares its own signalRequestCompleted(self).
class KorvoRequestContext : public QObject, public KorvoServerAPI
{
    Q_OBJECT

public:
    // The back-off base and cap of retries, in milliseconds.
    static constexpr qint64 backoffBaseMs = 500;
    static constexpr qint64 backoffCapMs = 8000;

    KorvoRequestContext(int requestType, qint64 requestId, KorvoSession *session, int firstNextType);
    ~KorvoRequestContext() override;

    // --- Virtual steps, in this order ---
    virtual bool checkPreconditions();
    virtual KorvoHttpRequest *createRequest() = 0;
    virtual bool processResponse() = 0;
    virtual bool handleNetworkError(bool noRetry);
    virtual bool runLocalTask();
    virtual bool buildRequestJson(QJsonObject &json);
    virtual bool processResultArray(const QJsonArray &array);
    virtual bool processResultObject(const QJsonObject &object);

    // --- Retry ---
    bool retryWithBackoff(bool noRetry);
    int backoffDelay() const;
    // The delay for a retry after `attempts` earlier ones, drawn from the low
    // 32 bits of `random64`: uniform in [0, min(8000, 500 * 2^attempts)].
    static int backoffDelayFor(int attempts, quint64 random64);

    // --- Session expiry ---
    // The environment manager told about an expired session; not owned.
    static void setEnvironment(EnvironmentMgr *environment);
    static EnvironmentMgr *environment();
    bool checkSessionExpired(int apiCode, int reason);
    bool handleUnauthorizedStatus(int httpStatus, int reason);
    // A reply body of at most two bytes read as an API code: a decimal
    // number, -2 when empty or not a number.
    static int shortBodyApiCode(const QByteArray &body);

    // --- The request's own pins ---
    void loadPinnedCertificates(const QStringList &pems);
    // The chain must verify from its leaf up to one of the request's pins
    // (and match `hostName` when given); a pin merely appended behind a
    // foreign leaf does not count.
    bool isPeerChainPinned(const QList<QSslCertificate> &chain, const QString &hostName = QString()) const;
    QSslConfiguration applyPinnedCertificates(const QSslConfiguration &base) const;

    // --- Parameters ---
    QVariant value(int key) const;
    void setValue(int key, const QVariant &value);

    // --- Reply handling ---
    void setReply(QNetworkReply *reply);
    void parentRequestToReply();
    void readReplyBody();
    void traceReplyHeader(QNetworkReply *reply, const QByteArray &header, bool debugLevel) const;
    qint64 logElapsedTime(const QString &what, const QString &label = QString()) const;
    // Makes the first queued follow-up type the request type; false when
    // none is queued.
    bool takeNextRequestType();

    // --- Envelope ---
    bool prepareRequestBody(bool inSession, bool useRefreshKey);
    bool processResponseJson();

    QString typeName() const;

    // Connects this context's signalRequestCompleted (declared by each
    // concrete class with its own type) to a receiver's method taking no
    // arguments. An invalid connection when the class declares none.
    QMetaObject::Connection connectCompletion(QObject *receiver, const char *methodName,
                                              Qt::ConnectionType type) const;
    // Emits this context's own signalRequestCompleted (the most derived
    // class's) with the context as its argument; false when it has none.
    bool emitCompletion();

    int syncTrigger = 0;
    int requestType = 0;
    int replySucceeded = 0;
    qint64 requestId = 0;
    QNetworkReply *reply = nullptr;
    bool preconnect = false;
    KorvoHttpRequest *httpRequest = nullptr;
    QByteArray replyBody;
    QUrl url;
    QByteArray requestBody;
    KorvoJobContext *jobContext = nullptr;
    int result = 1;
    int apiStatus = 0; // ApiErrors; hides the crypto-result mapping of the base on purpose
    QString errorText;
    int httpStatus = 0;
    qint64 bytesUploaded = 0;
    qint64 replyBodySize = 0;
    int networkError = 0;
    QList<int> nextRequestTypes;
    QMap<int, QVariant> parameters;
    bool isLocal = false;
    bool autoDelete = false;
    int delayMs = 0;
    QString outOfSessionKey;
    QString encryptedJson;
    QString jsonId;
    QString requestJson;
    bool useSystemCaCertificates = false;
    QList<QSslCertificate> pinnedCertificates;
    bool isSocket = false;
    bool countsAgainstLimit = false;
    bool isRetry = false;
    int retriesLeft = 0;
    int attempts = 0;
    QElapsedTimer elapsedTimer;
    bool isServiceRequest = false;
    bool isTdfRequest = false;

public slots:
    void slotProcessDeferredTask();

private:
    void failReply(const QString &why);
};

} // namespace KorvoCore
