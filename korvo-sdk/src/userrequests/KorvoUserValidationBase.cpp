#include "userrequests/KorvoUserValidationBase.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoStatusStrings.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"
#include "userrequests/KorvoAttestationChecks.h"
#include "userrequests/KorvoUserValidationChecks.h"
#include "userrequests/KorvoValidationConvoSink.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTime>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<const KorvoUserSession *> installedUserSession{nullptr};
std::atomic<KorvoValidationConvoSink *> installedConvoSink{nullptr};
std::atomic<bool> dumpResults{false};

bool tdfEnabled()
{
    EnvironmentMgr *env = KorvoRequestContext::environment();
    return env && env->tdfEnabled();
}

QString statusText(int code)
{
    return KorvoAPICodeStrings::messageForCode(code);
}

QString hashForLog(const QString &hash)
{
    return KorvoLog::redactUserData() ? hash.left(10) : hash;
}

// The process-wide data-retention bot, or one made for a reply's bot entry.
bool isRetentionBot(KorvoUser *user)
{
    return user && (user == KorvoUser::dataRetentionBot() || (user->isBotLocal && user->isSystemUser));
}

} // namespace

KorvoUserValidationBase::KorvoUserValidationBase(int requestType, qint64 requestId, KorvoSession *session,
                                                 int firstNextType)
    : KorvoRequestContext(requestType, requestId, session, firstNextType)
    , watcher(std::make_unique<QFutureWatcher<KorvoUserValidationResponseAndResult>>())
{
    // The watcher keeps the creator's thread: the results are applied there.
    connect(watcher.get(), &QFutureWatcherBase::finished, this,
            &KorvoUserValidationBase::postProcessUserValidationResultsSlot);
    touchTdfRefreshTime = true;
    updateUnentitledUsers = true;
}

KorvoUserValidationBase::~KorvoUserValidationBase()
{
    if (watcher) {
        watcher->disconnect(this);
        // The map reads this context's copies only; let it end before the
        // watcher goes.
        future.waitForFinished();
    }
}

void KorvoUserValidationBase::setUserSession(const KorvoUserSession *session)
{
    installedUserSession.store(session);
}

const KorvoUserSession *KorvoUserValidationBase::userSession()
{
    return installedUserSession.load();
}

void KorvoUserValidationBase::setConvoSink(KorvoValidationConvoSink *sink)
{
    installedConvoSink.store(sink);
}

void KorvoUserValidationBase::setDumpValidationResults(bool dump)
{
    dumpResults.store(dump);
}

bool KorvoUserValidationBase::dumpValidationResults()
{
    return dumpResults.load();
}

bool KorvoUserValidationBase::sessionClosing() const
{
    return !session() || KorvoSessionState::sessionClosingInProgress() || KorvoSessionState::sessionClosed();
}

QString KorvoUserValidationBase::botKey(const QString &uname, const QString &networkId, const QByteArray &key)
{
    return uname + QLatin1Char(' ') + networkId + QLatin1Char(' ') + QString::fromLatin1(key.toHex());
}

QString KorvoUserValidationBase::elapsedLabel() const
{
    return !nextRequestTypes.isEmpty() && nextRequestTypes.first() == 1 ? QStringLiteral("MESSAGE SEND")
                                                                        : typeName();
}

// ---- request ----

bool KorvoUserValidationBase::checkPreconditions()
{
    if (result == 1 && apiStatus == 0)
        return true;
    if (result == 1) {
        errorText = statusText(apiStatus);
        return false;
    }
    if (result == -1) {
        apiStatus = ApiNetworkFailure;
        errorText = statusText(apiStatus);
        return false;
    }
    errorText = KorvoStatusStrings::statusText(result);
    return false;
}

void KorvoUserValidationBase::addValidationTargets(QJsonObject &, const QString &) {}

void KorvoUserValidationBase::completeValidation() {}

void KorvoUserValidationBase::buildValidationJson()
{
    QJsonObject json;
    if (session()) {
        const KorvoUserSession *users = userSession();
        if (KorvoUser *self = KorvoUser::selfUser(users)) {
            json.insert(QStringLiteral("uname"), self->serverIdHash());
            json.insert(QStringLiteral("ctr"), KorvoSession::correlationId());
            if (this->users.contains(self))
                json.insert(QStringLiteral("is_s"), 1);
        }
        if (requestType == searchRequestType)
            json.insert(QStringLiteral("lookup"), 1);
        if (requestType == updateRequestType && !vGroupID.isEmpty())
            json.insert(QStringLiteral("vgroup_id"), vGroupID);
        const QString appId = KorvoSessionState::activeAppId();
        json.insert(QStringLiteral("appid"), appId);
        const std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
        if (context && context->devInfo)
            json.insert(QStringLiteral("devid"), QString::fromLatin1(context->devInfo->srvCommId.toHex()));
        else
            qWarning() << "USER VALIDATION REQUEST (BUILD): crypto context torn down (session closing), omitting devid.";
        if (tdfEnabled()) {
            for (const QJsonValue &tag : std::as_const(messageTdfTags)) {
                if (tag.isString() && !tdfTags.contains(tag))
                    tdfTags.append(tag);
            }
            if (!tdfTags.isEmpty())
                json.insert(QStringLiteral("tdfTags"), tdfTags);
        }
        addValidationTargets(json, appId);
    }
    validationJson = json;
}

QString KorvoUserValidationBase::getUserValidationString()
{
    const QByteArray bytes = QJsonDocument(validationJson).toJson(QJsonDocument::Compact);
    if (!session())
        return {};
    const QString sealed = QString::fromLatin1(encryptInSessionBytes(bytes, false));
    if (KorvoLog::extendedLogging() && !KorvoLog::redactUserData())
        qDebug().noquote() << typeName() + QStringLiteral(": Sending to ") + url.toString() + QStringLiteral(": ")
                                  + QString::fromUtf8(QJsonDocument(validationJson).toJson(QJsonDocument::Indented));
    return sealed;
}

KorvoHttpRequest *KorvoUserValidationBase::buildValidationRequest(bool refuseEmpty)
{
    autoDelete = false;
    auto request = std::make_unique<KorvoHttpRequest>(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    url = QUrl(KorvoServerEndpoints::userInfoUrl());
    buildValidationJson();
    encryptedJson = getUserValidationString();
    if (encryptedJson.isEmpty() && refuseEmpty) {
        qWarning().noquote() << typeName()
                                    + QStringLiteral(": Validation Error (getUserValidationString), empty string returned.");
        httpRequest = nullptr;
        return nullptr;
    }
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), KorvoSessionState::activeAppId());
    httpRequest = request.release();
    return httpRequest;
}

// ---- completion ----

bool KorvoUserValidationBase::markCompleted()
{
    if (m_completed)
        return false;
    m_completed = true;
    return true;
}

bool KorvoUserValidationBase::prepareCompletion(bool advanceType)
{
    if (!markCompleted())
        return false;
    const bool failed = apiStatus != 0 || result != 1;
    if (failed)
        qWarning().noquote() << typeName() + QStringLiteral(": Failed. Error = ") + statusText(apiStatus);
    if (advanceType)
        takeNextRequestType();
    if (dumpValidationResults()) {
        for (const KorvoUserValidationResult &each : std::as_const(validationResults))
            each.logResult();
    }
    if (failed)
        errorText = m_failureText.isEmpty() ? statusText(apiStatus) : m_failureText;
    return true;
}

void KorvoUserValidationBase::abortForClosingSession()
{
    qWarning().noquote() << typeName() + QStringLiteral(": Aborting user validation, as session is closing.");
    apiStatus = ApiNetworkFailure;
    m_failureText = QStringLiteral("User validation aborted, the session is closing.");
    completeValidation();
}

// ---- reply ----

void KorvoUserValidationBase::failReply(int status)
{
    apiStatus = status;
    errorText = statusText(status);
    qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
}

void KorvoUserValidationBase::receiveValidationResults()
{
    if (sessionClosing()) {
        abortForClosingSession();
        return;
    }
    logElapsedTime(QStringLiteral("User Validation Results Receive"), elapsedLabel());
    if (!processValidationReply(replyBody))
        postProcessUserValidationResultsSlot();
}

bool KorvoUserValidationBase::processValidationReply(const QByteArray &body)
{
    if (body.size() <= 2) {
        failReply(shortBodyApiCode(body));
        return false;
    }
    QByteArray plain = decryptInSessionBytes(body);
    if (plain.isEmpty()) {
        // Neither an answer nor "no users": the caller must not read it as
        // "the server knows none of them".
        qWarning().noquote() << typeName() + QStringLiteral(": Error parsing user validation results");
        failReply(ApiValidationError);
        return false;
    }
    if (KorvoLog::extendedLogging() && !KorvoLog::redactUserData())
        qDebug().noquote() << typeName() + QStringLiteral(": Receiving from ") + url.toString()
                                  + QStringLiteral(": ") + QString::fromUtf8(plain);
    if (KorvoUser *self = KorvoUser::selfUser(userSession()))
        selfNetworkId = self->networkId;
    else if (const KorvoUserSession *users = userSession())
        selfNetworkId = users->networkId();
    responses.clear();
    if (!parseUserValidationResults(plain, responses)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Error parsing user validation results");
        responses.clear();
        failReply(ApiValidationError);
        return false;
    }
    if (responses.isEmpty())
        return false;
    future = QtConcurrent::mapped(QList<KorvoUserValidationResponseAndResult>(responses),
                                  &KorvoUserValidationBase::validateUserResult);
    // The watcher belongs to the creator's thread: it is handed the future
    // there (a future already finished by then still reports it).
    QFutureWatcher<KorvoUserValidationResponseAndResult> *target = watcher.get();
    const QFuture<KorvoUserValidationResponseAndResult> running = future;
    QMetaObject::invokeMethod(target, [target, running] { target->setFuture(running); }, Qt::QueuedConnection);
    return true;
}

bool KorvoUserValidationBase::parseUserValidationResults(const QByteArray &text,
                                                         QList<KorvoUserValidationResponseAndResult> &out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (doc.isNull() || !doc.isArray()) {
        if (doc.isObject())
            qWarning().noquote() << typeName() + QStringLiteral(": parseUserValidationResults, received invalid JSON response");
        return false;
    }
    bool ok = true;
    const QTime now = QTime::currentTime();
    const int stamp = now.isValid() ? now.msecsSinceStartOfDay() : 0;
    const KorvoAttestationChecks *attestations = KorvoAttestationChecks::installed();
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject()) {
            qWarning().noquote() << typeName() + QStringLiteral(": User Validation entry is not an object");
            ok = false;
            continue;
        }
        const QVariantMap entry = value.toObject().toVariantMap();
        KorvoUserValidationResponseAndResult record;
        record.entry = entry;
        record.validationMode = validationMode;
        record.session = session();
        record.userSession = userSession();
        const QString uname = entry.value(QStringLiteral("uname")).toString();
        const QString networkId = entry.value(QStringLiteral("network_id")).toString();
        const QByteArray skey = QByteArray::fromBase64(entry.value(QStringLiteral("skey")).toString().toLatin1());
        record.validApps = appsByUname.value(uname);
        const bool hasBotKey = entry.contains(QStringLiteral("is_retention_bot"));
        if (!selfNetworkId.isEmpty() && networkId == selfNetworkId && hasBotKey) {
            qWarning().noquote() << typeName() + QStringLiteral(": Yarv ERROR = ") + QString::number(15);
            continue;
        }
        const QVariant attestation = entry.value(QStringLiteral("attestation"));
        if (attestation.isValid() && !attestation.isNull() && attestations) {
            const QString token = attestation.toString();
            const QVariantMap claims = attestations->parseAttestationClaims(token);
            if (!claims.isEmpty() && attestations->hasRequiredAttestationClaims(claims)) {
                KorvoValidationBotInfo info;
                info.networkId = claims.value(QStringLiteral("network_id")).toString();
                info.botKey = claims.value(QStringLiteral("compliance_public_key")).toString();
                info.botNameHash = claims.value(QStringLiteral("compliance_username_hash")).toString();
                info.unameHash = uname;
                info.attestation = token;
                info.domain = claims.value(QStringLiteral("domain")).toString();
                attestedBotInfos[info.botNameHash + QLatin1Char(' ') + info.networkId + QLatin1Char(' ') + info.botKey]
                    .append(info);
            }
        }
        if (requestedNames.isEmpty())
            record.requestedName = requestedName;
        else
            record.requestedName = unameToName.value(uname);
        record.signingKeyOverrides = signingKeyOverrides;
        record.trackingStamp = stamp;
        if (uname.isEmpty()) {
            // An entry that names nobody answers nothing that was asked.
            qCritical().noquote() << typeName() + QStringLiteral(": User Validation received for a user not requested")
                                  << uname;
            ok = false;
            continue;
        }
        const QVariant botFlag = entry.value(QStringLiteral("is_retention_bot"));
        if (requestedUnames.contains(uname) && !hasBotKey) {
            out.append(record);
        } else if (hasBotKey && !botFlag.isNull() && botFlag.toInt() != 0) {
            KorvoValidationBotInfo info;
            info.networkId = networkId;
            info.botKey = QString::fromLatin1(skey.toHex());
            info.botNameHash = uname;
            botInfos.insert(botKey(uname, networkId, skey), info);
            out.append(record);
        } else {
            qCritical().noquote() << typeName() + QStringLiteral(": User Validation received for a user not requested")
                                  << hashForLog(uname);
            ok = false;
        }
    }
    return ok;
}

KorvoUserValidationResponseAndResult
KorvoUserValidationBase::validateUserResult(const KorvoUserValidationResponseAndResult &input)
{
    return KorvoUserValidationChecks::validate(input);
}

// ---- post-processing ----

void KorvoUserValidationBase::postProcessUserValidationResultsSlot()
{
    if (sessionClosing()) {
        abortForClosingSession();
        return;
    }
    validationResults.clear();
    QSet<QString> unentitled;
    const bool tdf = tdfEnabled();
    const int count = future.isValid() && future.isFinished() ? future.resultCount() : 0;
    for (int i = 0; i < count; ++i) {
        KorvoUserValidationResponseAndResult record = future.resultAt(i);
        processRecord(record, unentitled);
    }
    const KorvoUserSession *users = userSession();
    if (tdf) {
        KorvoUser *self = KorvoUser::selfUser(users);
        selfUnentitled = self && unentitled.contains(self->serverIdHash());
        if (!unentitled.isEmpty())
            validationFlags |= 2;
    }
    if (!vGroupID.isEmpty() && messageTdfTags.isEmpty()) {
        if (KorvoValidationConvoSink *sink = installedConvoSink.load())
            sink->applyValidation(vGroupID, unentitled, updateUnentitledUsers, touchTdfRefreshTime, tdf);
    }
    qsizetype apps = 0;
    for (auto it = appsByUname.cbegin(); it != appsByUname.cend(); ++it)
        apps += it.value().size();
    const QString stats = QStringLiteral(" { totalUsers : ") + QString::number(appsByUname.size())
                          + QStringLiteral(", totalApps : ") + QString::number(apps)
                          + QStringLiteral(", bytesSent : ") + QString::number(bytesUploaded)
                          + QStringLiteral(", bytesRecv : ") + QString::number(replyBodySize) + QStringLiteral(" }");
    logElapsedTime(QStringLiteral("User Validation Complete") + stats, elapsedLabel());
    finishValidationResults();
    completeValidation();
}

void KorvoUserValidationBase::processRecord(KorvoUserValidationResponseAndResult &record, QSet<QString> &unentitled)
{
    KorvoUser *user = record.user;
    if (!user) {
        qInfo().noquote() << typeName() + QStringLiteral(": Unable to create user from result");
        qDebug().noquote() << typeName() + QStringLiteral(": ")
                                  + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(record.entry))
                                                          .toJson(QJsonDocument::Indented));
        return;
    }
    const QString hash = user->serverIdHash();
    validationResults.append(record.result);
    appsByUname.insert(hash, record.validApps);
    QString domain;
    if (!checkRetentionBot(user, &domain))
        validationFlags |= 1;
    else if (isRetentionBot(user) && !domain.isEmpty())
        user->setFederationDomain(domain, false);
    if (record.result.apiErrorCode == 76)
        unentitled.insert(hash);
    bool changed = false;
    const bool clientBot = user->isBotLocal || isRetentionBot(user);
    for (KorvoApp *app : std::as_const(record.newApps)) {
        if (!clientBot)
            app->save();
        user->addApp(app, false);
        changed = true;
    }
    const QVariantMap &entry = record.entry;
    if (entry.contains(QStringLiteral("source"))) {
        changed = user->setFederationSource(entry.value(QStringLiteral("source")).toString(), false) || changed;
        if (entry.contains(QStringLiteral("domain")))
            changed = user->setFederationDomain(entry.value(QStringLiteral("domain")).toString(), false) || changed;
    }
    if (user->isSelfUser() && entry.contains(QStringLiteral("capabilities"))) {
        mlsUpgradeCapable = entry.value(QStringLiteral("capabilities")).toMap().value(QStringLiteral("mlsUpgradeCapable")).toBool();
        qInfo().noquote() << typeName() + QStringLiteral(": MLS Capable = ")
                                 + (mlsUpgradeCapable ? QStringLiteral("true") : QStringLiteral("false"));
    }
    const QString email = entry.value(QStringLiteral("emailId")).toString();
    if (entry.contains(QStringLiteral("emailId")) && user->userId().isEmpty() && !email.isEmpty()) {
        if (user->updateAlias(email, false)) {
            qInfo().noquote() << typeName() + QStringLiteral(": User Alias updated to ") + KorvoLog::userData(email);
            changed = true;
        }
    }
    if (entry.contains(QStringLiteral("accountType"))) {
        const int value = entry.value(QStringLiteral("accountType")).toInt();
        if (value != 0 && value != 1)
            qWarning().noquote() << typeName() + QStringLiteral(": Invalid response received for accountType")
                                 << value;
        changed = user->setAccountType(value == 1 ? 1 : 0, false) || changed;
    }
    if (changed) {
        user->dirty = true;
        user->save();
        if (record.userSession)
            record.userSession->markContactBackupNeeded();
    }
    if (validationMode == 0) {
        applyAppServerStatus(record);
        if (!record.listedAppIds.isEmpty()) {
            user->markMissingApps(record.listedAppIds);
            record.listedAppIds.clear();
        }
        logAppTracking(record);
    }
    if (!record.requestedName.isEmpty()) {
        user->dirty = true;
        user->save();
    }
    if (!user->isSelfUser() && record.validApps.isEmpty())
        qWarning().noquote() << typeName() + QStringLiteral(": No active apps for (")
                                    + (KorvoLog::redactUserData() ? hash.left(10) : user->userId())
                                    + QStringLiteral(")");
}

bool KorvoUserValidationBase::checkRetentionBot(KorvoUser *user, QString *domain)
{
    const QString key = botKey(user->serverIdHash(), user->networkId, user->signingKey());
    if (requestedUnames.contains(user->serverIdHash()) && !KorvoUser::hasSystemUser(key))
        return true;
    const KorvoAttestationChecks *attestations = KorvoAttestationChecks::installed();
    const KorvoValidationBotInfo own = botInfos.value(key);
    const QList<KorvoValidationBotInfo> infos = attestedBotInfos.value(key);
    for (const KorvoValidationBotInfo &info : infos) {
        KorvoUser *attesting = KorvoUser::userForServerIdHash(info.unameHash);
        if (!attesting || !attestations)
            continue;
        if (!compareBotInfo(info, own))
            continue;
        const QByteArray overrideKey = signingKeyOverrides ? signingKeyOverrides->value(attesting) : QByteArray();
        const QByteArray storedKey = attesting->signingKey();
        const QString name = attesting->serverIdHash();
        if (attestations->verifyAttestationJwt(info.attestation, info.networkId, name, overrideKey)
            || attestations->verifyAttestationJwt(info.attestation, info.networkId, name, storedKey)) {
            if (domain)
                *domain = info.domain;
            return true;
        }
        if (overrideKey.isEmpty() && storedKey.isEmpty())
            qWarning().noquote() << typeName() + QStringLiteral(": Yarv ERROR = ") + QString::number(4);
    }
    qWarning().noquote() << typeName() + QStringLiteral("Yarv ERROR = ") + QString::number(1);
    return false;
}

bool KorvoUserValidationBase::compareBotInfo(const KorvoValidationBotInfo &a, const KorvoValidationBotInfo &b)
{
    const bool keys = a.botKey.compare(b.botKey, Qt::CaseInsensitive) == 0;
    const bool names = a.botNameHash.compare(b.botNameHash, Qt::CaseInsensitive) == 0;
    const bool networks = a.networkId == b.networkId;
    if (keys && names && networks)
        return true;
    qDebug().noquote() << QStringLiteral(" BOT INFO DOESNT MATCH FROM USER ATTESTATION");
    qDebug().noquote() << QStringLiteral(" BOT USER INFO ") + b.dump();
    qDebug().noquote() << QStringLiteral(" USER WITH ATTESTATION INFO:") + a.dump();
    return false;
}

void KorvoUserValidationBase::finishValidationResults()
{
    if (apiStatus != 0 || result != 1)
        return;
    validationResults.removeIf([](const KorvoUserValidationResult &each) { return each.apiErrorCode == 27; });
    if (requestType == searchRequestType) {
        for (const KorvoUserValidationResult &each : std::as_const(validationResults)) {
            if (each.user)
                users.append(each.user);
        }
    } else if (requestType == updateRequestType && validationResults.size() == users.size()) {
        for (int i = 0; i < validationResults.size(); ++i) {
            if (!validationResults[i].user)
                validationResults[i].user = users.at(i);
        }
    }
}

void KorvoUserValidationBase::applyAppServerStatus(KorvoUserValidationResponseAndResult &record)
{
    KorvoUser *user = record.user;
    const QString ownAppId = record.userSession ? record.userSession->appId() : QString();
    for (KorvoApp *app : user->loadedApps()) {
        if (app->serverStatus != 0)
            continue;
        app->setServerStatus(record.session && !ownAppId.isEmpty() && app->appId() == ownAppId ? 1 : 2);
        app->dirty = true;
        app->save();
    }
}

void KorvoUserValidationBase::logAppTracking(KorvoUserValidationResponseAndResult &record)
{
    KorvoUser *user = record.user;
    KorvoUser::AppSet added;
    KorvoUser::AppSet resumed;
    KorvoUser::AppSet suspended;
    if (user->takeAppChanges(added, resumed, suspended)) {
        for (KorvoApp *app : std::as_const(added))
            record.appsAdded.insert(app);
        for (KorvoApp *app : std::as_const(resumed))
            record.appsResumed.insert(app);
        for (KorvoApp *app : std::as_const(suspended))
            record.appsSuspended.insert(app);
    }
    if (!KorvoLog::extendedLogging())
        return;
    const bool redact = KorvoLog::redactUserData();
    const QString stamp = QStringLiteral("APP TRACKING(") + QString::number(record.trackingStamp);
    const QString who = (redact ? QStringLiteral("<redacted>") : user->userId()) + QStringLiteral(", uname = ")
                        + hashForLog(user->serverIdHash()) + QStringLiteral(")");
    qInfo().noquote() << stamp + QStringLiteral("): APP STATUS    (") + who
                             + QStringLiteral(" Active/Suspended/Uninitialized = ")
                             + QString::number(user->appsWithStatus(1).size()) + QStringLiteral("/")
                             + QString::number(user->appsWithStatus(2).size()) + QStringLiteral("/")
                             + QString::number(user->appsWithStatus(0).size());
    const auto logSet = [&](const QSet<KorvoApp *> &apps, const QString &what) {
        for (KorvoApp *app : apps)
            qInfo().noquote() << stamp + what + who + QStringLiteral(" AppId = ") + hashForLog(app->appId());
    };
    logSet(record.appsAdded, QStringLiteral("): APP ADDED     ("));
    logSet(record.appsResumed, QStringLiteral("): APP RESUME    ("));
    logSet(record.appsSuspended, QStringLiteral("): APP SUSPEND   ("));
}

} // namespace KorvoCore
