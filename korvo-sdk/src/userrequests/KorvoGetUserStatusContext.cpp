#include "userrequests/KorvoGetUserStatusContext.h"

#include "crypto/CryptoHash.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoStatusTexts.h"
#include "userrequests/KorvoUserStatusHost.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"
#include "userrequests/KorvoUserStatusResponse.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QJsonArray>
#include <QtDebug>

namespace KorvoCore {

namespace {

const QString statusPath = QStringLiteral("/getUserStatus.php");

KorvoUser *signedInUser()
{
    const KorvoUserSession *session = KorvoUserValidationBase::userSession();
    return session ? KorvoUser::selfUser(session) : nullptr;
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

bool KorvoGetUserStatusContext::isDue(const KorvoUser *user)
{
    const KorvoUserStatusHost &host = KorvoUserStatusHost::current();
    return user->isStatusRefreshDue(host.applicationSeconds(), host.statusRefreshInterval());
}

KorvoGetUserStatusContext::KorvoGetUserStatusContext(KorvoSession *session, const QList<KorvoUser *> &list,
                                                     bool includeAll, qint64 id, bool forceKey)
    : KorvoRequestContext(statusRequestType, id, session, 0)
    , forceKeyUpdate(forceKey)
{
    retriesLeft = statusRetries;
    countsAgainstLimit = true;
    KorvoUser *self = signedInUser();
    for (KorvoUser *user : list) {
        if (!user)
            continue;
        if (includeAll || forceKeyUpdate)
            users.append(user);
        else if (user != self && isDue(user))
            users.append(user);
    }
    appendSelfIfDue();
}

KorvoGetUserStatusContext::KorvoGetUserStatusContext(KorvoSession *session, KorvoConvo *conversation, qint64 id)
    : KorvoRequestContext(statusRequestType, id, session, 0)
    , convo(conversation)
{
    retriesLeft = statusRetries;
    countsAgainstLimit = true;
    if (conversation) {
        KorvoUser *self = signedInUser();
        bool addedToEmpty = false;
        for (KorvoUser *member : conversation->memberList()) {
            if (!member)
                continue;
            if (member != self && isDue(member))
                users.append(member);
            syncOtherNetworkMember(member, &addedToEmpty);
        }
        // The first member from another network makes the conversation send
        // its data-retention policy to the newcomers' side.
        if (addedToEmpty) {
            KorvoUserStatusHost &host = KorvoUserStatusHost::current();
            host.sendDataRetentionPolicy(conversation, host.applicationSeconds());
        }
    }
    appendSelfIfDue();
}

void KorvoGetUserStatusContext::syncOtherNetworkMember(KorvoUser *member, bool *addedToEmpty)
{
    const QString hash = member->serverIdHash();
    const bool listed = convo->isOtherNetworkMember(hash);
    const bool otherNetwork = member->isOtherNetwork() && !member->networkId.isEmpty();
    if (otherNetwork && !listed) {
        if (convo->otherNetworkMemberCount() == 0)
            *addedToEmpty = true;
        convo->addOtherNetworkMember(hash);
    } else if (!otherNetwork && listed) {
        KorvoUserStatusHost::current().removeOtherNetworkMember(convo, hash);
    }
}

void KorvoGetUserStatusContext::appendSelfIfDue()
{
    KorvoUser *self = signedInUser();
    if (self && isDue(self))
        users.append(self);
}

KorvoGetUserStatusContext::~KorvoGetUserStatusContext()
{
    KorvoUserStatusRefreshMgr::releaseRecords(this);
}

bool KorvoGetUserStatusContext::buildRequestJson(QJsonObject &json)
{
    if (users.isEmpty()) {
        qCritical().noquote() << typeName() + QStringLiteral(": make request failed - no users specified for request.");
        return false;
    }
    QJsonArray entries;
    for (KorvoUser *user : std::as_const(users)) {
        QString uname = user->serverIdHash();
        if (uname.isEmpty()) {
            const QString id = user->userId();
            if (id.isEmpty()) {
                qWarning().noquote() << typeName()
                                            + QStringLiteral(": user has no valid user hash or ID, skipping user entry in status request.");
                continue;
            }
            uname = computeIdHash(id);
        }
        const bool askAll = user->signingKey().isEmpty() || forceKeyUpdate;
        entries.append(QJsonObject{{QStringLiteral("uname"), uname},
                                   {QStringLiteral("lastRefreshTime"), askAll ? qint64(-1) : user->profileRefreshTime}});
    }
    qInfo().noquote() << typeName() + QStringLiteral(": Total requests = ") + QString::number(entries.size());
    json.insert(QStringLiteral("users"), entries);
    return true;
}

KorvoHttpRequest *KorvoGetUserStatusContext::createRequest()
{
    if (KorvoUserStatusHost::current().databaseCorrupt()) {
        qCritical().noquote() << typeName() + QStringLiteral(": Database corruption detected, user status request aborted.");
        return nullptr;
    }
    return KorvoRequestForms::multipartInSession(*this, statusPath);
}

bool KorvoGetUserStatusContext::processResponse()
{
    if (replyBody.size() > 2) {
        const bool parsed = processResponseJson();
        KorvoUserStatusRefreshMgr::handleReplyOfInstalled(this);
        emit signalRequestCompleted(this);
        return parsed;
    }
    apiStatus = shortBodyApiCode(replyBody);
    const QString text = KorvoStatusTexts::lookup(apiStatus);
    qDebug().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + text;
    if (apiStatus != ApiSuccess)
        errorText = text;
    emit signalRequestCompleted(this);
    return false;
}

bool KorvoGetUserStatusContext::handleNetworkError(bool noRetry)
{
    return KorvoRequestForms::retryOnError(*this, noRetry);
}

QString KorvoGetUserStatusContext::ownNetworkId() const
{
    if (session())
        return session()->networkId();
    const KorvoUserSession *userSession = KorvoUserValidationBase::userSession();
    return userSession ? userSession->networkId() : QString();
}

bool KorvoGetUserStatusContext::processResultObject(const QJsonObject &object)
{
    const QJsonValue list = object.value(QStringLiteral("users"));
    if (!list.isArray())
        return false;
    const QJsonArray entries = list.toArray();
    const QString networkId = ownNetworkId();
    int inNetwork = 0;
    int outOfNetwork = 0;
    for (const QJsonValue &entry : entries)
        applyEntry(entry.toObject(), networkId, &inNetwork, &outOfNetwork);
    qInfo().noquote() << typeName() + QStringLiteral(": Total responses = ") + QString::number(entries.size())
                             + QStringLiteral(", In-Network = ") + QString::number(inNetwork)
                             + QStringLiteral(", Out-Of-Network = ") + QString::number(outOfNetwork);
    return true;
}

namespace {

// One reply entry read with its defaults; the logged keys complain when absent.
struct StatusEntry
{
    QString uname;
    QString networkId;
    bool isActive = false;
    bool isSuspended = false;
    bool isNonFederated = false;
    bool hasNoDevices = false;
    bool hasProfileChanged = false;
    bool isBot = false;
    bool hasKeyChanged = false;
    QByteArray signingKey;
    qint64 lastActivityTime = 0;
    int securityLevelId = 0;
    bool hasAccountType = false;
    int accountType = 0;
    QString source;
    qint64 roomVersion = 0;
};

StatusEntry readEntry(const QJsonObject &entry, const QString &prefix)
{
    const auto missing = [&](const char *key) {
        if (entry.contains(QLatin1String(key)))
            return false;
        qCritical().noquote() << prefix + QStringLiteral(": missing ") + QLatin1String(key)
                                     + QStringLiteral(" value in response!");
        return true;
    };
    const auto flagOf = [&](const char *key) {
        return !missing(key) && entry.value(QLatin1String(key)).toVariant().toLongLong() != 0;
    };
    StatusEntry e;
    if (!missing("uname"))
        e.uname = entry.value(QStringLiteral("uname")).toString();
    if (!missing("networkId"))
        e.networkId = entry.value(QStringLiteral("networkId")).toString();
    e.isActive = flagOf("isActive");
    e.isSuspended = flagOf("isSuspended");
    e.isNonFederated = flagOf("isNonFederated");
    e.hasNoDevices = flagOf("hasNoDevices");
    e.hasProfileChanged = flagOf("hasProfileChanged");
    e.isBot = flagOf("isBot");
    e.hasKeyChanged = flagOf("hasKeyChanged");
    if (!missing("signingKey"))
        e.signingKey = QByteArray::fromBase64(entry.value(QStringLiteral("signingKey")).toVariant().toByteArray());
    e.lastActivityTime = entry.value(QStringLiteral("lastActivityTime")).toVariant().toLongLong();
    const QJsonArray levels = entry.value(QStringLiteral("securityLevelIds")).toArray();
    e.securityLevelId = levels.isEmpty() ? 0 : levels.first().toVariant().toInt();
    e.hasAccountType = entry.contains(QStringLiteral("accountType"));
    e.accountType = entry.value(QStringLiteral("accountType")).toVariant().toInt();
    e.source = entry.value(QStringLiteral("source")).toString();
    e.roomVersion = entry.value(QStringLiteral("roomVersion")).toVariant().toLongLong();
    return e;
}

} // namespace

void KorvoGetUserStatusContext::applyEntry(const QJsonObject &object, const QString &ownNetwork, int *inNetwork,
                                           int *outOfNetwork)
{
    const StatusEntry e = readEntry(object, typeName());
    KorvoUserStatusHost &host = KorvoUserStatusHost::current();
    const qint64 now = host.applicationSeconds();
    const qint64 idle = std::max<qint64>(0, now - e.lastActivityTime);

    KorvoUser *user = nullptr;
    for (KorvoUser *candidate : std::as_const(users)) {
        if (candidate->serverIdHash() == e.uname) {
            user = candidate;
            break;
        }
    }
    if (!user) {
        KorvoUser *cached = KorvoUser::cachedUserForServerIdHash(e.uname);
        qDebug().noquote() << typeName()
                                  + QStringLiteral(": Response received for user that was not requested, will be ignored, srvUserIdHash = ")
                                  + e.uname + QStringLiteral(", userId = ")
                                  + (cached ? KorvoLog::userData(cached->userId()) : QString());
        return;
    }

    const QString shownId = KorvoLog::redactUserData() ? user->serverIdHash().left(10) : user->userId();
    qInfo().noquote() << typeName()
                             + QStringLiteral(": { uname: %1, networkID: %2, isActive: %3, isSuspended: %4, "
                                              "isNonFederated: %5, hasNoDevices:%6, hasProfileChanged: %7 "
                                              "hasKeyChanged: %8, isBot: %9, lastActiveTime: %10, "
                                              "securityLevelId: %11, idleTime: %12, lastRefreshTime: %13, "
                                              "accountType: %14, source: %15, roomVersion: %16 }")
                                   .arg(shownId, e.networkId, flag(e.isActive), flag(e.isSuspended),
                                        flag(e.isNonFederated), flag(e.hasNoDevices), flag(e.hasProfileChanged),
                                        flag(e.hasKeyChanged), flag(e.isBot))
                                   .arg(e.lastActivityTime)
                                   .arg(e.securityLevelId)
                                   .arg(idle)
                                   .arg(user->profileRefreshTime)
                                   .arg(e.hasAccountType ? QString::number(e.accountType) : QStringLiteral("NOT SET"),
                                        e.source)
                                   .arg(e.roomVersion);

    user->setBot(e.isBot, true);
    if (host.governmentEdition() && object.contains(QStringLiteral("crossBoundary")))
        user->setCrossBoundary(object.value(QStringLiteral("crossBoundary")).toVariant().toInt() == 1, true);
    if (e.hasAccountType) {
        if (e.accountType == 0 || e.accountType == 1)
            user->setAccountType(e.accountType, false);
        else
            qDebug() << "Invalid response received for accountType" << e.accountType;
    }

    KorvoUser *self = signedInUser();
    const bool isSelf = self && self->serverIdHash() == user->serverIdHash();
    if (isSelf && host.presenceOn() && e.lastActivityTime <= 1)
        qDebug().noquote() << typeName()
                                  + QStringLiteral(": self user has presence enabled, received unexpected lastActivityTime, %1")
                                        .arg(e.lastActivityTime);
    else
        user->setStatusValue(idle);

    if (user->networkId.isEmpty())
        user->setNetworkId(e.networkId, true);
    bool profileChanged = e.hasProfileChanged;
    if (!ownNetwork.isEmpty() && user->networkId == ownNetwork) {
        if (user->networkFlag == 0)
            user->setNetworkFlag(1, true);
        ++*inNetwork;
        if (user->profileTimeStamp == 0)
            profileChanged = true;
    } else {
        ++*outOfNetwork;
    }

    auto *record = new KorvoUserStatusResponse;
    record->user = user;
    record->uname = e.uname;
    record->networkId = e.networkId;
    record->isActive = e.isActive;
    record->isSuspended = e.isSuspended;
    record->isNonFederated = e.isNonFederated;
    record->hasNoDevices = e.hasNoDevices;
    record->hasProfileChanged = profileChanged;
    record->hasKeyChanged = e.hasKeyChanged;
    record->signingKey = e.signingKey;
    record->verified = true;
    record->securityLevelId = e.securityLevelId;
    record->isIdle = idle != 0 ? 1 : 0;
    record->source = e.source;
    record->roomVersion = e.roomVersion;
    KorvoUserStatusRefreshMgr::adoptRecord(this, record);
    responses.append(record);

    user->setProfileRefreshTime(now);
}

} // namespace KorvoCore
