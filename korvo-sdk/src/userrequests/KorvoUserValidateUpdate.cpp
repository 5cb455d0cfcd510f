#include "userrequests/KorvoUserValidateUpdate.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"
#include "transport/KorvoHttpRequest.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace KorvoCore {

KorvoUserValidateUpdate::KorvoUserValidateUpdate(KorvoSession *session, const QList<KorvoUser *> &users, bool showS,
                                                 bool requestAllKeys, qint64 requestId, int firstNextType)
    : KorvoUserValidationBase(updateRequestType, requestId, session, firstNextType)
    , showS(showS)
    , requestAllKeys(requestAllKeys)
{
    this->users = users;
    elapsedTimer.start();
    preconnect = true;
    countsAgainstLimit = true;
    retriesLeft = updateRetries;
}

KorvoUserValidateUpdate::KorvoUserValidateUpdate(KorvoSession *session, const QList<KorvoUser *> &users, bool showS,
                                                 bool requestAllKeys, qint64 requestId, const QJsonArray &tags,
                                                 const QString &groupId, bool touchTdfRefresh)
    : KorvoUserValidateUpdate(session, users, showS, requestAllKeys, requestId)
{
    tdfTags = tags;
    vGroupID = groupId;
    touchTdfRefreshTime = touchTdfRefresh;
}

KorvoUserValidateUpdate::~KorvoUserValidateUpdate() = default;

QJsonObject KorvoUserValidateUpdate::targetFor(KorvoUser *user)
{
    const QString uname = user->serverIdHash();
    requestedUnames.insert(uname);
    QJsonObject target{{QStringLiteral("uname"), uname}, {QStringLiteral("type"), 0}};
    if (!user->userId().isEmpty())
        target.insert(QStringLiteral("domain"), user->userIdDomain());
    const bool allKeys = requestAllKeys || user->signingKey().isEmpty() || user->Verified == -1;
    target.insert(QStringLiteral("skey"), allKeys ? 1 : 0);
    if (!user->appsLoaded)
        user->loadApps();
    const QList<KorvoApp *> apps = user->loadedApps();
    if (!apps.isEmpty()) {
        // The server knows devices by their own app ids.
        QJsonObject keyMap;
        for (KorvoApp *app : apps) {
            const bool complete = !app->pubKey2.isEmpty() && !app->ecSigningKeySig.isEmpty();
            keyMap.insert(app->appId(), complete ? 1 : 0);
        }
        target.insert(QStringLiteral("key_map"), keyMap);
    }
    return target;
}

void KorvoUserValidateUpdate::addValidationTargets(QJsonObject &json, const QString &)
{
    if (showS)
        json.insert(QStringLiteral("show_s"), 1);
    if (showAlias)
        json.insert(QStringLiteral("show_alias"), 1);
    if (users.isEmpty())
        return;
    QJsonArray targets;
    for (KorvoUser *user : std::as_const(users)) {
        if (user)
            targets.append(targetFor(user));
    }
    json.insert(QStringLiteral("targets"), targets);
}

KorvoHttpRequest *KorvoUserValidateUpdate::createRequest()
{
    if (pinnedSigningKeys.isEmpty()) {
        signingKeyOverrides.reset();
    } else {
        auto overrides = QSharedPointer<KorvoSigningKeyOverrides>::create();
        for (const auto &pinned : std::as_const(pinnedSigningKeys)) {
            if (KorvoUser *user = KorvoUser::userForServerIdHash(pinned.first))
                overrides->insert(user, pinned.second);
        }
        signingKeyOverrides = overrides;
    }
    KorvoHttpRequest *request = buildValidationRequest(true);
    logElapsedTime(QStringLiteral("User Validation Build Complete"), elapsedLabel());
    return request;
}

bool KorvoUserValidateUpdate::processResponse()
{
    receiveValidationResults();
    return true;
}

bool KorvoUserValidateUpdate::handleNetworkError(bool noRetry)
{
    if (httpStatus == 400 || httpStatus == 401 || httpStatus == 404 || httpStatus == 500) {
        const QJsonDocument doc = QJsonDocument::fromJson(replyBody);
        if (doc.isObject()) {
            const QJsonObject body = doc.object();
            const QJsonValue code = body.value(QStringLiteral("errCode"));
            if (code.isDouble())
                apiStatus = code.toInt();
            else if (code.isString() && !code.toString().isEmpty()) {
                bool ok = false;
                const int value = code.toString().toInt(&ok);
                if (ok)
                    apiStatus = value;
            }
            if (body.contains(QStringLiteral("errMsg")))
                serverErrorText = body.value(QStringLiteral("errMsg")).toString();
        }
        qWarning().noquote() << typeName() + QStringLiteral(" Failed, statusCode: ");
        qWarning().noquote() << QStringLiteral("{ httpStatusCode:") + QString::number(httpStatus)
                                    + QStringLiteral(", errorCode:") + QString::number(apiStatus)
                                    + QStringLiteral(", errorMessage:") + KorvoAPICodeStrings::messageForCode(apiStatus)
                                    + QStringLiteral(", serverErrorResponseString:") + serverErrorText
                                    + QStringLiteral("}");
    } else if (!retryWithBackoff(noRetry)) {
        return false;
    }
    emit signalNetworkConnectivityCheckRequested();
    if (markCompleted())
        emitRequestCompleted();
    return true;
}

void KorvoUserValidateUpdate::completeValidation()
{
    if (prepareCompletion(true))
        emitRequestCompleted();
}

void KorvoUserValidateUpdate::emitRequestCompleted()
{
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
