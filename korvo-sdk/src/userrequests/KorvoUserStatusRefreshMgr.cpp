#include "userrequests/KorvoUserStatusRefreshMgr.h"

#include "database/KorvoConvoList.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserProfileSubject.h"
#include "userrequests/KorvoUserStatusAction.h"
#include "userrequests/KorvoUserStatusHost.h"
#include "userrequests/KorvoUserStatusResponse.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QtDebug>

#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<KorvoUserStatusRefreshMgr *> installedMgr{nullptr};

KorvoUser *signedInUser()
{
    const KorvoUserSession *session = KorvoUserValidationBase::userSession();
    return session ? KorvoUser::selfUser(session) : nullptr;
}

QList<KorvoConvo *> allConvos()
{
    QList<KorvoConvo *> convos;
    KorvoConvoList *list = KorvoConvo::convoList();
    if (!list)
        return convos;
    QList<KorvoNotifyList::Item> items;
    list->getAllItems(items, true);
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        if (auto *convo = qobject_cast<KorvoConvo *>(item.data()))
            convos.append(convo);
    }
    return convos;
}

QString shownGroup(const KorvoConvo *convo)
{
    return KorvoLog::redactUserData() ? convo->vGroupID.left(15) : convo->vGroupID;
}

bool saysInactive(const KorvoUserStatusResponse *record)
{
    return !record->isActive;
}

} // namespace

KorvoUserStatusRefreshMgr::KorvoUserStatusRefreshMgr()
{
    // The signals are emitted on the task thread and received queued.
    qRegisterMetaType<KorvoCore::KorvoConvo *>();
    qRegisterMetaType<KorvoCore::KorvoUser *>();
}

KorvoUserStatusRefreshMgr::~KorvoUserStatusRefreshMgr()
{
    KorvoUserStatusRefreshMgr *self = this;
    installedMgr.compare_exchange_strong(self, nullptr);
    QMutexLocker lock(&storeMutex());
    for (KorvoUserStatusResponse *record : std::as_const(actions)) {
        record->inStore = false;
        if (!record->origin)
            delete record;
    }
    actions.clear();
    inactiveActions.clear();
    unverifiedActions.clear();
    networkChangeActions.clear();
}

QRecursiveMutex &KorvoUserStatusRefreshMgr::storeMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

void KorvoUserStatusRefreshMgr::setInstalled(KorvoUserStatusRefreshMgr *manager)
{
    installedMgr.store(manager);
}

KorvoUserStatusRefreshMgr *KorvoUserStatusRefreshMgr::installed()
{
    return installedMgr.load();
}

void KorvoUserStatusRefreshMgr::handleReplyOfInstalled(KorvoGetUserStatusContext *context)
{
    if (KorvoUserStatusRefreshMgr *manager = installed())
        manager->handleStatusReply(context);
}

// ---- record ownership ----

void KorvoUserStatusRefreshMgr::adoptRecord(KorvoGetUserStatusContext *context, KorvoUserStatusResponse *record)
{
    QMutexLocker lock(&storeMutex());
    record->origin = context;
    context->ownedRecords.append(record);
}

void KorvoUserStatusRefreshMgr::releaseRecords(KorvoGetUserStatusContext *context)
{
    QMutexLocker lock(&storeMutex());
    for (KorvoUserStatusResponse *record : std::as_const(context->ownedRecords)) {
        record->origin = nullptr;
        // Records the store holds outlive their request.
        if (!record->inStore)
            record->deleteLater();
    }
    context->ownedRecords.clear();
}

void KorvoUserStatusRefreshMgr::dropFromStore(KorvoUserStatusResponse *record)
{
    actions.removeAll(record);
    inactiveActions.removeAll(record);
    unverifiedActions.removeAll(record);
    networkChangeActions.removeAll(record);
    record->inStore = false;
}

void KorvoUserStatusRefreshMgr::disposeRecord(KorvoUserStatusResponse *record)
{
    if (!record)
        return;
    dropFromStore(record);
    if (record->origin) {
        record->origin->ownedRecords.removeAll(record);
        record->origin = nullptr;
    }
    record->deleteLater();
}

// ---- refreshes ----

void KorvoUserStatusRefreshMgr::submitStatus(KorvoSession *session, const QList<KorvoUser *> &users,
                                             bool forceKeyUpdate)
{
    auto *context = new KorvoGetUserStatusContext(session, users, true, 0, forceKeyUpdate);
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (!service || !service->submitRequest(context, true, 0))
        delete context;
}

void KorvoUserStatusRefreshMgr::slotBatchUserStatusRefreshRequest(KorvoSession *session, QList<KorvoUser *> &users,
                                                                  bool forceKeyUpdate)
{
    if (users.isEmpty())
        return;
    qInfo() << "USER STATUS REQUEST: " << users.size() << " total users"
            << (forceKeyUpdate ? ", forcing key update" : "");
    submitStatus(session, users, forceKeyUpdate);
}

void KorvoUserStatusRefreshMgr::slotBatchUserStatusRefreshRequest(KorvoSession *session, QList<KorvoUser *> &users)
{
    slotBatchUserStatusRefreshRequest(session, users, false);
}

void KorvoUserStatusRefreshMgr::slotSingleUserIdStatusRefreshRequest(const QString &userId)
{
    KorvoSession *session = KorvoUserStatusHost::current().currentSession();
    const KorvoUserSession *userSession = KorvoUserValidationBase::userSession();
    KorvoUser *user = userSession ? KorvoUser::userForAlias(userId, userSession) : nullptr;
    if (!user)
        return;
    qInfo() << "USER STATUS REQUEST: " << 1 << " total users" << "";
    submitStatus(session, {user}, false);
}

void KorvoUserStatusRefreshMgr::refreshConvo(const QString &vGroupID)
{
    KorvoConvo *convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return;
    KorvoUserStatusHost &host = KorvoUserStatusHost::current();
    bool submitted = false;
    if (host.applicationSeconds() - convo->lastStatusRefreshTime >= host.statusRefreshInterval()) {
        auto *context = new KorvoGetUserStatusContext(host.currentSession(), convo, 0);
        KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
        if (!context->users.isEmpty() && service && service->submitRequest(context, true, 0))
            submitted = true;
        else
            delete context;
    }
    if (!submitted && convoHasPendingUserActions(convo))
        emit signalUsersActionsPending(convo);
    if (convo->isMLS && convo->isMLSSynced && host.mlsServiceState() == 0)
        host.mlsChatSync(vGroupID);
}

// ---- reply handling ----

void KorvoUserStatusRefreshMgr::handleStatusReply(KorvoGetUserStatusContext *context)
{
    if (!context)
        return;
    KorvoConvo *convo = context->convo.data();
    if (context->apiStatus == 0 && context->result == 1) {
        if (convo)
            convo->setLastStatusRefreshTime(KorvoUserStatusHost::current().applicationSeconds());
        QList<KorvoUser *> profiles;
        bool convoChanged = false;
        KorvoUser *self = signedInUser();
        const bool announceConvos = !convo;
        for (const QPointer<KorvoUserStatusResponse> &entry : std::as_const(context->responses)) {
            KorvoUserStatusResponse *record = entry.data();
            if (!record || !record->user)
                continue;
            if (record->user == self)
                applySelfRecord(record, &convoChanged, announceConvos, &profiles);
            else
                applyOtherRecord(record, &convoChanged, announceConvos, &profiles);
        }
        if (convoChanged && convo) {
            if (KorvoConvoList *list = KorvoConvo::convoList())
                list->emitChangedItem(convo, false);
        }
        if (!profiles.isEmpty())
            startProfileJob(context, profiles);
    }
    // A failed request still reminds the interface of what waits for a decision.
    if (convo && convoHasPendingUserActions(convo))
        emit signalUsersActionsPending(convo);
}

void KorvoUserStatusRefreshMgr::applySelfRecord(KorvoUserStatusResponse *record, bool *convoChanged,
                                                bool announceConvos, QList<KorvoUser *> *profiles)
{
    KorvoUser *user = record->user;
    if (user->signingKey().isEmpty() && record->hasKeyChanged && !record->signingKey.isEmpty()) {
        qDebug() << "PATCHING EMPTY SELF-USER SIGNING KEY: " << KorvoLog::userData(user->userId()) << "("
                 << (KorvoLog::redactUserData() ? QStringLiteral("<redacted>")
                                                : QString::fromLatin1(record->signingKey.toHex()))
                 << ")";
        user->setUserSigningKey(record->signingKey, true);
    }
    if (record->hasProfileChanged)
        profiles->append(user);
    if (user->setLevelInfo(record->securityLevelId, announceConvos, false))
        *convoChanged = true;
}

void KorvoUserStatusRefreshMgr::applyOtherRecord(KorvoUserStatusResponse *record, bool *convoChanged,
                                                 bool announceConvos, QList<KorvoUser *> *profiles)
{
    KorvoUser *user = record->user;
    if (record->hasProfileChanged)
        profiles->append(user);
    if (user->networkId != record->networkId)
        user->setNetworkId(record->networkId, true);
    if (record->hasKeyChanged)
        applyKeyChange(user, record->signingKey);
    user->setInactive(!record->isActive, true);
    user->setNoDevices(record->hasNoDevices, true);
    user->setSuspended(record->isSuspended, true);
    user->setNotFederated(record->isNonFederated, true);
    user->setFederationSource(record->source, true);
    if (record->roomVersion != 0)
        user->setRoomVersion(record->roomVersion, true);
    if (user->setLevelInfo(record->securityLevelId, announceConvos, false))
        *convoChanged = true;
    if (shouldRecordAction(record))
        recordAction(record);
    else
        confirmInactive(record);
}

void KorvoUserStatusRefreshMgr::applyKeyChange(KorvoUser *user, const QByteArray &key)
{
    if (key.isEmpty()) {
        qWarning() << "USER STATUS REQUEST: Signing key received for " << KorvoLog::userData(user->userId())
                   << " is empty";
        return;
    }
    clearIncorrectTransitiveKeysForUser(user, key);
    const QByteArray stored = user->signingKey();
    if (stored == key)
        return;
    user->setUserSigningKey(key, true);
    if (!stored.isEmpty()) {
        qWarning() << "USER STATUS REQUEST: triggered verification failure (user unverified) for "
                   << (KorvoLog::redactUserData() ? user->serverIdHash() : user->userId());
        user->markKeyChanged();
        addUnverifiedAction(user);
    }
    emit signalUserKeyChanged(user);
}

void KorvoUserStatusRefreshMgr::startProfileJob(KorvoGetUserStatusContext *context, const QList<KorvoUser *> &profiles)
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    KorvoJobSubmitter *jobs = KorvoJobSubmitter::installed();
    if (!service || !service->isLoggedIn() || !jobs)
        return;
    auto *job = new KorvoProfileJobContext(QList<KorvoProfileSubject *>(), false);
    for (KorvoUser *user : profiles)
        job->users.append(new KorvoUserProfileSubject(user, job));
    job->totalRequests = int(job->users.size());
    for (auto it = context->parameters.cbegin(); it != context->parameters.cend(); ++it)
        job->setArgument(it.key(), it.value());
    job->setArgument(deleteJobArgument, true);
    connect(job, &KorvoProfileJobContext::signalJobCompleted, this,
            [this](KorvoProfileJobContext *done) { onProfileJobCompleted(done); }, Qt::DirectConnection);
    if (!jobs->submitJob(job, false, 0))
        delete job;
}

void KorvoUserStatusRefreshMgr::onProfileJobCompleted(KorvoProfileJobContext *job)
{
    if (!job)
        return;
    if (job->argument(loginRefreshArgument).toBool())
        emit signalInitialLoginUserStatusRefreshComplete();
    if (!job->argument(deleteJobArgument).isNull())
        job->deleteLater();
}

void KorvoUserStatusRefreshMgr::clearIncorrectTransitiveKeysForUser(KorvoUser *user, QByteArray correctKey)
{
    if (correctKey.isEmpty()) {
        qWarning() << "ERROR: KorvoKeyVerificationMgr::clearIncorrectTransitiveKeysForUser: Empty key provided";
        return;
    }
    if (!user)
        return;
    const QString hash = user->serverIdHash();
    for (KorvoConvo *convo : allConvos()) {
        if ((convo->convoType != KorvoConvo::Room && convo->convoType != KorvoConvo::Group) || convo->isMLS)
            continue;
        KorvoUser *member = convo->memberForServerIdHash(hash);
        if (!member)
            continue;
        const std::optional<KorvoMemberValidity> entry = convo->memberEntry(member);
        if (!entry || entry->signingKey == correctKey)
            continue;
        convo->clearMemberValidity(member);
        qInfo().noquote() << QStringLiteral("ROOM STATE: clearing key for ") + KorvoLog::userData(user->userId())
                                 + QStringLiteral(" in convo ") + shownGroup(convo);
    }
}

// ---- the action store ----

KorvoUserStatusResponse *KorvoUserStatusRefreshMgr::findAction(const ActionList &list, const KorvoUser *user)
{
    for (KorvoUserStatusResponse *record : list) {
        if (record->user == user)
            return record;
    }
    return nullptr;
}

KorvoUserStatusResponse *KorvoUserStatusRefreshMgr::takeActionOfUser(ActionList &list, const KorvoUser *user)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->user == user)
            return list.takeAt(i);
    }
    return nullptr;
}

KorvoUserStatusResponse *KorvoUserStatusRefreshMgr::takeActions(const KorvoUser *user)
{
    KorvoUserStatusResponse *taken = takeActionOfUser(actions, user);
    if (!taken)
        return nullptr;
    takeActionOfUser(inactiveActions, user);
    takeActionOfUser(unverifiedActions, user);
    takeActionOfUser(networkChangeActions, user);
    taken->inStore = false;
    return taken;
}

bool KorvoUserStatusRefreshMgr::isInModeratedRoom(KorvoUser *user)
{
    if (!user)
        return false;
    const QString hash = user->serverIdHash();
    for (KorvoConvo *convo : allConvos()) {
        if (convo->convoType == KorvoConvo::Room && convo->masterOfRoom && convo->memberForServerIdHash(hash))
            return true;
    }
    return false;
}

bool KorvoUserStatusRefreshMgr::shouldRecordAction(KorvoUserStatusResponse *record)
{
    if (!record)
        return false;
    QMutexLocker lock(&storeMutex());
    if (saysInactive(record))
        return isInModeratedRoom(record->user);
    if (findAction(inactiveActions, record->user)) {
        // Active again: the inactive action is settled. A record taken out
        // here goes back to its request, or away when that is gone.
        KorvoUserStatusResponse *taken = takeActions(record->user);
        if (taken && !taken->origin)
            taken->deleteLater();
    }
    if (record->verified)
        return false;
    return isInModeratedRoom(record->user);
}

void KorvoUserStatusRefreshMgr::recordAction(KorvoUserStatusResponse *record)
{
    if (!record)
        return;
    QMutexLocker lock(&storeMutex());
    KorvoUserStatusResponse *replaced = takeActions(record->user);
    if (replaced && replaced != record)
        disposeRecord(replaced);
    actions.append(record);
    record->inStore = true;
    if (record->isActive && !record->verified)
        unverifiedActions.append(record);
    else if (!record->isActive)
        inactiveActions.append(record);
}

void KorvoUserStatusRefreshMgr::confirmInactive(KorvoUserStatusResponse *record)
{
    if (record && saysInactive(record) && record->user)
        record->user->setInactive(true, true);
}

void KorvoUserStatusRefreshMgr::addUnverifiedAction(KorvoUser *user)
{
    if (!user)
        return;
    {
        QMutexLocker lock(&storeMutex());
        if (KorvoUserStatusResponse *existing = findAction(actions, user)) {
            if (existing->verified) {
                existing->verified = false;
                unverifiedActions.append(existing);
            }
            return;
        }
    }
    auto *record = new KorvoUserStatusResponse;
    record->user = user;
    record->uname = user->serverIdHash();
    record->networkId = user->networkId;
    record->isActive = !user->isInactive;
    record->verified = false;
    record->securityLevelId = -1;
    if (shouldRecordAction(record)) {
        recordAction(record);
        return;
    }
    record->deleteLater();
    qWarning() << "ERROR: could not add unverified pending action.";
}

bool KorvoUserStatusRefreshMgr::convoHasPendingUserActions(KorvoConvo *convo) const
{
    QMutexLocker lock(&storeMutex());
    if (!convo)
        return !inactiveActions.isEmpty() || !unverifiedActions.isEmpty() || !networkChangeActions.isEmpty();
    if (convo->convoType == KorvoConvo::Room && !convo->masterOfRoom)
        return false;
    for (KorvoUser *member : convo->memberList()) {
        if (findAction(actions, member))
            return true;
    }
    return false;
}

bool KorvoUserStatusRefreshMgr::hasPendingUserActions(KorvoUser *user) const
{
    QMutexLocker lock(&storeMutex());
    return user && findAction(actions, user);
}

bool KorvoUserStatusRefreshMgr::hasInactiveAction(KorvoUser *user) const
{
    QMutexLocker lock(&storeMutex());
    return user && findAction(inactiveActions, user);
}

bool KorvoUserStatusRefreshMgr::hasUnverifiedAction(KorvoUser *user) const
{
    QMutexLocker lock(&storeMutex());
    return user && findAction(unverifiedActions, user);
}

QList<int> KorvoUserStatusRefreshMgr::storeCounts() const
{
    QMutexLocker lock(&storeMutex());
    return {int(actions.size()), int(inactiveActions.size()), int(unverifiedActions.size()),
            int(networkChangeActions.size())};
}

KorvoUserStatusRefreshMgr::ActionList KorvoUserStatusRefreshMgr::actionsOfConvo(KorvoConvo *convo, int kind) const
{
    const ActionList &list = kind == KorvoUserStatusAction::USER_INACTIVE     ? inactiveActions
                             : kind == KorvoUserStatusAction::USER_UNVERIFIED ? unverifiedActions
                                                                              : networkChangeActions;
    if (!convo)
        return list;
    ActionList found;
    for (KorvoUserStatusResponse *record : list) {
        if (convo->isMember(record->user))
            found.append(record);
    }
    return found;
}

void KorvoUserStatusRefreshMgr::checkConvoUsersActions(KorvoConvo *convo, QList<UserCheck> &result)
{
    if (!convo) {
        qDebug() << "KorvoUserStatusRefreshMgr::checkConvoUsersActions - invalid convo was passed or user status manager could not be retrieved";
        return;
    }
    if (!convoHasPendingUserActions(convo))
        return;
    QMutexLocker lock(&storeMutex());
    for (KorvoUserStatusResponse *record : actionsOfConvo(convo, KorvoUserStatusAction::USER_INACTIVE))
        result.append({record->user, QStringLiteral("inactive")});
    for (KorvoUserStatusResponse *record : actionsOfConvo(convo, KorvoUserStatusAction::USER_UNVERIFIED)) {
        const std::optional<KorvoMemberValidity> entry = convo->memberEntry(record->user);
        if (entry && entry->signingKey.isEmpty())
            result.append({record->user, QStringLiteral("unverified")});
    }
}

bool KorvoUserStatusRefreshMgr::checkConvoUsers(KorvoConvo *convo, QList<UserCheck> &result)
{
    if (!convo) {
        qDebug() << "KorvoUserStatusRefreshMgr::checkConvoUsers - invalid conversation was passed";
        return false;
    }
    bool needsDecision = false;
    const bool moderatedRoom = convo->convoType == KorvoConvo::Room && convo->masterOfRoom;
    for (KorvoUser *member : convo->memberList()) {
        if (!member) {
            qWarning() << "CHECK CONVO STATUS: cannot access user in convo:" << shownGroup(convo);
            continue;
        }
        if (member->isInactive) {
            result.append({member, QStringLiteral("inactive")});
            needsDecision = needsDecision || moderatedRoom;
        } else if (convo->convoType == KorvoConvo::OneToOne) {
            if (member->Verified == -1) {
                result.append({member, QStringLiteral("unverified")});
                addUnverifiedAction(member);
            }
        } else {
            const std::optional<KorvoMemberValidity> entry = convo->memberEntry(member);
            if (entry && entry->signingKey.isEmpty()) {
                result.append({member, QStringLiteral("unverified")});
                needsDecision = needsDecision || convo->masterOfRoom;
            }
        }
    }
    return needsDecision;
}

bool KorvoUserStatusRefreshMgr::userAddedCheckStatus(KorvoUser *user)
{
    if (!user) {
        qDebug() << "KorvoUserStatusRefreshMgr::userAddedCheckStatus - invalid user passed in";
        return false;
    }
    QMutexLocker lock(&storeMutex());
    if (findAction(unverifiedActions, user) && (user->Verified == 0 || user->Verified == 2)) {
        KorvoUserStatusResponse *taken = takeActions(user);
        if (taken && !taken->origin)
            taken->deleteLater();
        return true;
    }
    return false;
}

KorvoUser *KorvoUserStatusRefreshMgr::userForIdHash(const QString &userIdHash)
{
    return KorvoUser::cachedUser(userIdHash);
}

bool KorvoUserStatusRefreshMgr::usersActionsVerify(const QString &userIdHash)
{
    KorvoUser *user = userForIdHash(userIdHash);
    if (!user) {
        qDebug() << "KorvoUserStatusRefreshMgr::usersActionsVerify - unable to get user with user hash:"
                 << KorvoLog::userData(userIdHash);
        return false;
    }
    KorvoUserStatusResponse *taken = nullptr;
    {
        QMutexLocker lock(&storeMutex());
        taken = takeActions(user);
        if (taken) {
            confirmInactive(taken);
            disposeRecord(taken);
            return true;
        }
    }
    qDebug() << "KorvoUserStatusRefreshMgr::usersActionsVerify - action not found";
    return false;
}

bool KorvoUserStatusRefreshMgr::usersActionsRemove(const QString &userIdHash)
{
    KorvoUser *user = userForIdHash(userIdHash);
    if (!user) {
        qDebug() << "KorvoUserStatusRefreshMgr::usersActionsRemove - unable to get user with user hash:"
                 << KorvoLog::userData(userIdHash);
        return false;
    }
    KorvoUserStatusResponse *taken = nullptr;
    {
        QMutexLocker lock(&storeMutex());
        taken = takeActions(user);
        if (taken)
            confirmInactive(taken);
        if (taken)
            disposeRecord(taken);
    }
    const QString hash = user->serverIdHash();
    for (KorvoConvo *convo : allConvos()) {
        if (convo->masterOfRoom && convo->convoType == KorvoConvo::Room && convo->isMember(user))
            KorvoUserStatusHost::current().removeFromRoom(convo->vGroupID, hash);
    }
    if (taken)
        return true;
    qDebug() << "KorvoUserStatusRefreshMgr::usersActionsRemove - action not found";
    return false;
}

void KorvoUserStatusRefreshMgr::clearPendingRequests()
{
    QMutexLocker lock(&storeMutex());
    const ActionList held = actions;
    actions.clear();
    inactiveActions.clear();
    unverifiedActions.clear();
    networkChangeActions.clear();
    for (KorvoUserStatusResponse *record : held) {
        record->inStore = false;
        if (record->origin) {
            record->origin->ownedRecords.removeAll(record);
            record->origin = nullptr;
        }
        delete record;
    }
}

} // namespace KorvoCore
