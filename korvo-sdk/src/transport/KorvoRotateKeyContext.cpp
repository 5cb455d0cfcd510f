#include "transport/KorvoRotateKeyContext.h"

#include "session/KorvoRotateKeyBatch.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

namespace KorvoCore {

namespace {

const QString rotateKeyPath = QStringLiteral("/rotateKey.php");

bool isDecimal(const QByteArray &body)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    return decimal.match(QString::fromLatin1(body.trimmed())).hasMatch();
}

} // namespace

KorvoRotateKeyContext::KorvoRotateKeyContext(KorvoSession *session, KorvoRotateKeyBatch *batch,
                                             const QJsonObject &keysJson)
    : KorvoRequestContext(rotateKeyType, 0, session, 0), m_batch(batch), m_keysJson(keysJson)
{
    retriesLeft = uploadRetries;
}

KorvoRotateKeyContext::~KorvoRotateKeyContext() = default;

int KorvoRotateKeyContext::keyCount() const
{
    return int(m_keysJson.value(QStringLiteral("keys")).toArray().size());
}

bool KorvoRotateKeyContext::checkPreconditions()
{
    if (keyCount() > 0)
        return true;
    qWarning().noquote() << typeName() + QStringLiteral(": ZERO keys to upload.");
    result = -1;
    errorText = QStringLiteral("ZERO keys to upload");
    return false;
}

bool KorvoRotateKeyContext::buildRequestJson(QJsonObject &json)
{
    json.insert(QStringLiteral("keys"), m_keysJson.value(QStringLiteral("keys")));
    json.insert(QStringLiteral("fallback"), m_keysJson.value(QStringLiteral("fallback")).toInt());
    return true;
}

KorvoHttpRequest *KorvoRotateKeyContext::createRequest()
{
    if (!session()) {
        qCritical().noquote() << typeName() + QStringLiteral(": Error, active session required.");
        httpRequest = nullptr;
        return nullptr;
    }
    if (isRetry && !encryptedJson.isEmpty()) {
        // The keys of the batch are stored already: send the same batch
        // again rather than make new ones.
        qInfo() << "ROTATE KEY: Retrying with existing batch";
        auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
        httpRequest = request;
        KorvoRequestForms::attachSealedParts(*this, request, rotateKeyPath);
        return request;
    }
    return KorvoRequestForms::multipartInSession(*this, rotateKeyPath,
                                                 QStringLiteral(": Can't make RotateKey request."));
}

bool KorvoRotateKeyContext::processResponse()
{
    if (m_batch.isNull()) {
        apiStatus = ApiUnknown;
        qWarning().noquote() << typeName() + QStringLiteral("Rotate Keys:: No valid factory.");
    } else if (replyBody.isEmpty() || !isDecimal(replyBody)) {
        // Only a status counts: anything else is no acceptance.
        result = -1;
        apiStatus = ApiUnknown;
    } else {
        apiStatus = replyBody.trimmed().toInt();
    }
    // The batch reads the same reply and logs a failed upload.
    completeBatch(true);
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoRotateKeyContext::handleNetworkError(bool noRetry)
{
    if (!retryWithBackoff(noRetry))
        return false;
    completeBatch(false);
    emit signalRequestCompleted(this);
    return true;
}

void KorvoRotateKeyContext::completeBatch(bool gotReply)
{
    KorvoRotateKeyBatch *batch = m_batch.data();
    if (!batch)
        return;
    // The batch lives on the key pair factory's thread; the call lapses
    // if the batch goes first.
    QPointer<KorvoRotateKeyBatch> target(batch);
    if (gotReply) {
        const QByteArray body = replyBody;
        QMetaObject::invokeMethod(
            batch, [target, body] { if (target) target->processResponse(1, body); },
            Qt::QueuedConnection);
        return;
    }
    const int code = result == 1 ? -1 : result;
    const int status = apiStatus;
    const QString text = errorText;
    QMetaObject::invokeMethod(
        batch, [target, code, status, text] { if (target) target->fail(code, status, text); },
        Qt::QueuedConnection);
}

} // namespace KorvoCore
