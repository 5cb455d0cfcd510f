#include "transport/KorvoRequestContext.h"

#include "crypto/CryptoInterface.h"
#include "crypto/SecretBytes.h"
#include "crypto/PinnedChainVerifier.h"
#include "environment/EnvironmentMgr.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoStatusTexts.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslKey>
#include <QtDebug>

#include <algorithm>
#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<EnvironmentMgr *> environmentMgr{nullptr};

bool pinningOn()
{
    EnvironmentMgr *env = environmentMgr.load();
    return env && env->isPinningOn();
}

QString elapsedText(qint64 ms)
{
    if (ms < 0)
        return QStringLiteral("%1").arg(ms);
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60,
                             (ms / 1000) % 60, ms % 1000);
}

} // namespace

KorvoRequestContext::KorvoRequestContext(int requestType, qint64 requestId, KorvoSession *session,
                                         int firstNextType)
    : QObject(nullptr)
    , KorvoServerAPI(session)
    , requestType(requestType)
    , requestId(requestId)
{
    if (firstNextType != 0)
        nextRequestTypes.append(firstNextType);
}

KorvoRequestContext::~KorvoRequestContext() = default;

bool KorvoRequestContext::checkPreconditions() { return true; }
bool KorvoRequestContext::handleNetworkError(bool) { return true; }
bool KorvoRequestContext::runLocalTask() { return true; }
bool KorvoRequestContext::buildRequestJson(QJsonObject &) { return true; }
bool KorvoRequestContext::processResultArray(const QJsonArray &) { return true; }
bool KorvoRequestContext::processResultObject(const QJsonObject &) { return true; }

QString KorvoRequestContext::typeName() const
{
    return KorvoRequestTypes::name(requestType);
}

namespace {

// The signalRequestCompleted of the most derived class that declares one.
QMetaMethod ownCompletionSignal(const QMetaObject *meta)
{
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == "signalRequestCompleted")
            return method;
    }
    return {};
}

} // namespace

bool KorvoRequestContext::emitCompletion()
{
    const QMetaMethod completion = ownCompletionSignal(metaObject());
    if (!completion.isValid() || completion.parameterCount() != 1)
        return false;
    void *self = this;
    const QByteArray type = completion.parameterTypes().constFirst();
    return completion.invoke(this, Qt::DirectConnection, QGenericArgument(type.constData(), &self));
}

QMetaObject::Connection KorvoRequestContext::connectCompletion(QObject *receiver,
                                                              const char *methodName,
                                                              Qt::ConnectionType type) const
{
    const QMetaMethod completion = ownCompletionSignal(metaObject());
    const QMetaObject *target = receiver ? receiver->metaObject() : nullptr;
    const int slotIndex = target ? target->indexOfMethod(QByteArray(methodName) + "()") : -1;
    if (!completion.isValid() || slotIndex < 0)
        return {};
    return QObject::connect(this, completion, receiver, target->method(slotIndex), type);
}

int KorvoRequestContext::backoffDelayFor(int attempts, quint64 random64)
{
    qint64 cap = backoffCapMs;
    if (attempts <= 30)
        cap = std::min<qint64>(backoffCapMs, backoffBaseMs << std::max(attempts, 0));
    const quint64 r = random64 & 0xffffffffULL;
    return int((r * quint64(cap + 1)) >> 32);
}

int KorvoRequestContext::backoffDelay() const
{
    return backoffDelayFor(attempts, QRandomGenerator::global()->generate64());
}

bool KorvoRequestContext::retryWithBackoff(bool noRetry)
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (retriesLeft <= 0 || noRetry || !service || !service->isLoggedIn()) {
        apiStatus = ApiNetworkFailure;
        return true;
    }
    const int delay = backoffDelay();
    qWarning().noquote() << typeName() + QStringLiteral(": network error, retrying request in ")
                                + QString::number(delay)
                                + QStringLiteral("ms, remaining retries = ")
                                + QString::number(retriesLeft - 1);
    result = 1;
    apiStatus = ApiSuccess;
    errorText.clear();
    networkError = 0;
    replyBody.clear();
    isRetry = true;
    --retriesLeft;
    ++attempts;
    delayMs = delay;
    if (!service->submitRequest(this, autoDelete, delay)) {
        // The service refused it after all: it ends here rather than never.
        apiStatus = ApiNetworkFailure;
        return true;
    }
    return false;
}

void KorvoRequestContext::setEnvironment(EnvironmentMgr *environment)
{
    environmentMgr.store(environment);
}

EnvironmentMgr *KorvoRequestContext::environment()
{
    return environmentMgr.load();
}

bool KorvoRequestContext::checkSessionExpired(int apiCode, int reason)
{
    if (apiCode != ApiSessionExpired)
        return false;
    if (EnvironmentMgr *env = environmentMgr.load())
        QMetaObject::invokeMethod(env, [env, reason] { env->onSessionExpired(reason); });
    return true;
}

bool KorvoRequestContext::handleUnauthorizedStatus(int status, int reason)
{
    if (status != 401)
        return false;
    if (EnvironmentMgr *env = environmentMgr.load())
        QMetaObject::invokeMethod(env, [env, reason] { env->onSessionExpired(reason); });
    return true;
}

int KorvoRequestContext::shortBodyApiCode(const QByteArray &body)
{
    bool ok = false;
    const int code = body.trimmed().toInt(&ok);
    return ok ? code : int(ApiUnknown);
}

void KorvoRequestContext::loadPinnedCertificates(const QStringList &pems)
{
    if (pems.isEmpty() || !pinningOn())
        return;
    QList<QSslCertificate> loaded;
    for (QString text : pems) {
        if (text.isEmpty())
            continue;
        if (!text.contains(QLatin1String("-----BEGIN CERTIFICATE-----")))
            text = QStringLiteral("-----BEGIN CERTIFICATE-----\n") + text
                   + QStringLiteral("\n-----END CERTIFICATE-----");
        else
            text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        const QSslCertificate cert(text.toLatin1(), QSsl::Pem);
        if (cert.isNull() || cert.isBlacklisted())
            qDebug().noquote() << typeName() + QStringLiteral(": LOAD SSL CERTS - *** Invalid certificate used");
        loaded.append(cert);
    }
    if (loaded.isEmpty() || !pinningOn())
        return;
    pinnedCertificates = loaded;
    useSystemCaCertificates = false;
    qDebug().noquote() << typeName() + QStringLiteral(": *** Request SSL Pinning, certs = ")
                              + QString::number(loaded.size());
}

bool KorvoRequestContext::isPeerChainPinned(const QList<QSslCertificate> &chain, const QString &hostName) const
{
    if (pinnedCertificates.isEmpty() || chain.isEmpty() || !pinningOn())
        return true;
    if (PinnedChainVerifier::verify(chain, pinnedCertificates, hostName))
        return true;
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Peer Certs Chain Size = ") + QString::number(chain.size());
    for (int i = 0; i < chain.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPeer(%1) Public Key: ").arg(i)
                                 + QString::fromLatin1(chain.at(i).publicKey().toPem());
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Pinned Certs Chain Size = ")
                             + QString::number(pinnedCertificates.size());
    for (int i = 0; i < pinnedCertificates.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPinned(%1) Public Key: ").arg(i)
                                 + QString::fromLatin1(pinnedCertificates.at(i).publicKey().toPem());
    return false;
}

QSslConfiguration KorvoRequestContext::applyPinnedCertificates(const QSslConfiguration &base) const
{
    if (pinnedCertificates.isEmpty() || !pinningOn())
        return base;
    QSslConfiguration pinned = base;
    pinned.setCaCertificates(pinnedCertificates);
    return pinned;
}

QVariant KorvoRequestContext::value(int key) const
{
    return parameters.value(key);
}

void KorvoRequestContext::setValue(int key, const QVariant &value)
{
    parameters.insert(key, value);
}

void KorvoRequestContext::setReply(QNetworkReply *newReply)
{
    reply = newReply;
}

void KorvoRequestContext::parentRequestToReply()
{
    if (reply && httpRequest)
        httpRequest->setParent(reply);
}

void KorvoRequestContext::readReplyBody()
{
    if (reply) {
        replyBody = reply->readAll();
        replyBodySize = replyBody.size();
        reply->deleteLater();
    }
    reply = nullptr;
}

void KorvoRequestContext::traceReplyHeader(QNetworkReply *from, const QByteArray &header,
                                           bool debugLevel) const
{
    if (!from || !from->hasRawHeader(header))
        return;
    const QByteArray value = from->rawHeader(header);
    if (value.isEmpty())
        return;
    const QString line = typeName() + QStringLiteral(": trace reply header { ")
                         + QString::fromLatin1(header) + QStringLiteral(" : ")
                         + QString::fromLatin1(value) + QStringLiteral(" }");
    if (debugLevel)
        qDebug().noquote() << line;
    else
        qInfo().noquote() << line;
}

qint64 KorvoRequestContext::logElapsedTime(const QString &what, const QString &label) const
{
    const qint64 ms = elapsedTimer.isValid() ? elapsedTimer.elapsed() : -1;
    qInfo().noquote() << (label.isEmpty() ? typeName() : label) + QStringLiteral(": ") + what
                             + QStringLiteral(", Elapsed Time = ") + elapsedText(ms);
    return ms;
}

bool KorvoRequestContext::takeNextRequestType()
{
    if (nextRequestTypes.isEmpty())
        return false;
    requestType = nextRequestTypes.takeFirst();
    return true;
}

bool KorvoRequestContext::prepareRequestBody(bool inSession, bool useRefreshKey)
{
    QJsonObject json = inSession ? getServerHeader() : QJsonObject();
    if (!buildRequestJson(json))
        return false;
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(bytes);
    if (inSession) {
        const QString encrypted = QString::fromLatin1(encryptInSessionBytes(bytes, useRefreshKey));
        if (encrypted.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Create Json in Session failed for request type: ") + typeName();
            return false;
        }
        requestJson = text;
        jsonId = KorvoSessionState::activeAppId();
        encryptedJson = encrypted;
        return true;
    }
    if (json.isEmpty())
        return true;
    QByteArray key;
    QByteArray body;
    QString wrapped;
    // UTF-8, so names and codes outside Latin-1 reach the server intact.
    if (!encryptOutOfSession(bytes, key, body, wrapped)) {
        qWarning().noquote() << QStringLiteral("Create Json Out of Session failed for request type: ") + typeName();
        return false;
    }
    outOfSessionKey = QString::fromLatin1(key);
    requestJson = text;
    encryptedJson = QString::fromLatin1(body);
    jsonId = wrapped;
    return true;
}

void KorvoRequestContext::failReply(const QString &why)
{
    apiStatus = ApiValidationError;
    errorText = KorvoStatusTexts::lookup(ApiValidationError);
    qDebug().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText + why;
}

bool KorvoRequestContext::processResponseJson()
{
    QByteArray plain;
    if (outOfSessionKey.isEmpty()) {
        plain = decryptInSessionBytes(replyBody);
    } else {
        QByteArray key = QByteArray::fromBase64(outOfSessionKey.toLatin1());
        if (key.isEmpty()) {
            qWarning() << "Unable to decrypt out of session data: invalid key";
        } else if (replyBody.isEmpty()) {
            qWarning() << "Unable to decrypt out of session data: invalid data";
        } else {
            plain = cipherKeyDecryptData(replyBody, key);
        }
        SecretBytes::wipe(key);
    }
    if (plain.isEmpty()) {
        failReply(QStringLiteral(", decrypted JSON response is not valid."));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(plain);
    SecretBytes::wipe(plain);
    bool handled = false;
    if (doc.isObject()) {
        handled = processResultObject(doc.object());
    } else if (doc.isArray()) {
        handled = processResultArray(doc.array());
    } else {
        failReply(QStringLiteral(", result data is not valid top-level JSON type."));
        return false;
    }
    if (!handled) {
        failReply(QStringLiteral(", result data is not valid."));
        return false;
    }
    return true;
}

void KorvoRequestContext::slotProcessDeferredTask()
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (!service) {
        deleteLater();
        return;
    }
    service->submitRequest(this, autoDelete, 0);
}

} // namespace KorvoCore
