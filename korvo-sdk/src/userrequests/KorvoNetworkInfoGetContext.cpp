#include "userrequests/KorvoNetworkInfoGetContext.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "transport/BsonDocument.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"

#include <QDebug>
#include <QJsonDocument>

namespace KorvoCore {

KorvoNetworkInfoGetContext::KorvoNetworkInfoGetContext(KorvoSession *session)
    : KorvoRequestContext(networkInfoGetType, 0, session, 0)
{
    retriesLeft = networkRetries;
}

KorvoNetworkInfoGetContext::~KorvoNetworkInfoGetContext() = default;

KorvoHttpRequest *KorvoNetworkInfoGetContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    httpRequest = request;
    if (!session()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Could not allocate http request.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    if (!prepareRequestBody(true, false)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't generate get request string.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/getNetworkInfo.php")));
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoNetworkInfoGetContext::processResponse()
{
    if (replyBody.size() <= 2) {
        apiStatus = shortBodyApiCode(replyBody);
        if (apiStatus != ApiSuccess) {
            errorText = KorvoStatusTexts::lookup(apiStatus);
            qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        }
    } else {
        readNetworkDocument();
    }
    emit signalRequestCompleted(this);
    return succeeded();
}

void KorvoNetworkInfoGetContext::failWith(const QString &why)
{
    apiStatus = ApiValidationError;
    errorText = KorvoStatusTexts::lookup(ApiValidationError);
    qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText + why;
}

bool KorvoNetworkInfoGetContext::readNetworkDocument()
{
    const QByteArray plain = decryptInSessionBytes(replyBody);
    if (cryptoResult() != CryptoOk || plain.isEmpty()) {
        failWith(QStringLiteral(" (reply could not be decrypted)"));
        return false;
    }
    BsonDocument document;
    document.decode(plain);
    if (!document.isValid()) {
        failWith(QStringLiteral(" (BSON buffer decode error)"));
        return false;
    }
    auto record = std::make_unique<KorvoNetworkRecord>();
    record->id = QStringLiteral("0");
    record->name = document.values.value(QStringLiteral("name")).toString();
    record->version = document.values.value(QStringLiteral("network_version")).toUInt();
    m_networkInfo = std::move(record);
    if (!session()) {
        qWarning().noquote() << typeName() + QStringLiteral(": No current session, cannot store network info.");
        failWith(QString());
        return false;
    }
    storeIntoAccount(*m_networkInfo);
    qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
    qInfo().noquote() << typeName() + QStringLiteral(": Network Name = ") + KorvoLog::userData(m_networkInfo->name);
    return true;
}

void KorvoNetworkInfoGetContext::storeIntoAccount(const KorvoNetworkRecord &record)
{
    auto *view = dynamic_cast<KorvoAccountSessionView *>(session()->account());
    KorvoAccount *account = view ? view->record() : nullptr;
    if (!account)
        return;
    auto saveChange = [account] {
        account->dirty = true;
        account->save();
    };
    if (account->networkName != record.name) {
        account->networkName = record.name;
        saveChange();
    }
    // The reply names no administrators, so the stored address empties.
    const QString adminEmail = record.admins.value(0);
    if (account->networkAdminEmail != adminEmail) {
        account->networkAdminEmail = adminEmail;
        saveChange();
    }
    if (account->networkVersion != qint32(record.version)) {
        account->networkVersion = qint32(record.version);
        saveChange();
    }
}

bool KorvoNetworkInfoGetContext::handleNetworkError(bool noRetry)
{
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

} // namespace KorvoCore
