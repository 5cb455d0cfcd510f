#include "userrequests/KorvoContactCreateContext.h"

#include "crypto/CryptoHash.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserValidateUpdate.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

bool submit(KorvoRequestContext *context)
{
    KorvoTaskSubmitter *submitter = KorvoTaskSubmitter::installed();
    return submitter && submitter->submitRequest(context, false, 0);
}

} // namespace

KorvoContactCreateContext::KorvoContactCreateContext(KorvoSession *session, const QList<KorvoUser *> &list)
    : KorvoRequestContext(createRequestType, 0, session, 0)
    , users(list)
{
    isLocal = true;
}

KorvoContactCreateContext::KorvoContactCreateContext(KorvoSession *session, const QMap<QString, QString> &idHashes)
    : KorvoRequestContext(createRequestType, 0, session, 0)
{
    isLocal = true;
    const KorvoUserSession *userSession = KorvoUserValidationBase::userSession();
    for (auto it = idHashes.cbegin(); it != idHashes.cend(); ++it) {
        const bool existed = KorvoUser::cachedUserForServerIdHash(it.value()) != nullptr;
        KorvoUser *user = KorvoUser::userForIdHash(it.value(), userSession);
        if (!user)
            continue;
        user->updateAlias(it.key(), false);
        users.append(user);
        noteCreated(user, existed);
    }
}

KorvoContactCreateContext::KorvoContactCreateContext(KorvoSession *session, const QString &userId)
    : KorvoRequestContext(createRequestType, 0, session, 0)
{
    isLocal = true;
    const bool existed = KorvoUser::cachedUserForServerIdHash(computeIdHash(userId)) != nullptr;
    if (KorvoUser *user = KorvoUser::userForUserId(userId, KorvoUserValidationBase::userSession())) {
        users.append(user);
        noteCreated(user, existed);
    }
}

KorvoContactCreateContext::~KorvoContactCreateContext() = default;

void KorvoContactCreateContext::noteCreated(KorvoUser *user, bool existedBefore)
{
    if (!existedBefore)
        m_created.insert(user);
}

bool KorvoContactCreateContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

bool KorvoContactCreateContext::runLocalTask()
{
    const QString count = QString::number(users.size());
    switch (state) {
    case UserKeyLoad:
        qInfo().noquote() << typeName() + QStringLiteral(": performing user keys load, users = ") + count;
        return startKeyLoad();
    case UserStatusLoad:
        qInfo().noquote() << typeName() + QStringLiteral(": performing user status load, users = ") + count;
        return startStatusLoad();
    default:
        break;
    }
    if (result == 1 && apiStatus == ApiSuccess)
        qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
    for (KorvoUser *user : std::as_const(users)) {
        qInfo().noquote() << typeName() + QStringLiteral(": created contact, userId = ")
                                 + KorvoLog::userData(user->userId()) + QStringLiteral("(") + user->serverIdHash()
                                 + QStringLiteral(")");
    }
    emitCompletion();
    return true;
}

bool KorvoContactCreateContext::failTransition(const QString &text)
{
    apiStatus = -1;
    errorText = text;
    emitCompletion();
    qCritical().noquote() << typeName() + QStringLiteral(": ") + errorText;
    return false;
}

bool KorvoContactCreateContext::startKeyLoad()
{
    if (state != UserKeyLoad)
        return failTransition(QStringLiteral("Invalid state transition, not in USER_KEY_LOAD."));
    auto *update = new KorvoUserValidateUpdate(session(), users, false, false, 0);
    update->showAlias = true;
    connect(update, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            [this](KorvoUserValidateUpdate *done) { keyLoadDone(done); });
    if (!submit(update)) {
        delete update;
        keyLoadDone(nullptr);
    }
    return true;
}

void KorvoContactCreateContext::keyLoadDone(KorvoUserValidateUpdate *update)
{
    // Users the server answered for; a name it does not know must not stay
    // behind as a contact.
    QSet<KorvoUser *> known;
    if (update) {
        for (const KorvoUserValidationResult &each : std::as_const(update->validationResults)) {
            if (each.apiErrorCode != 0)
                continue;
            known.insert(each.user);
            for (KorvoUser *user : each.users)
                known.insert(user);
        }
        update->deleteLater();
    }
    for (KorvoUser *user : std::as_const(m_created)) {
        if (known.contains(user))
            continue;
        users.removeAll(user);
        user->deleteUser();
        result = -1;
        errorText = QStringLiteral("User not found.");
    }
    m_created.clear();
    state = users.isEmpty() ? Finished : UserStatusLoad;
    runLocalTask();
}

bool KorvoContactCreateContext::startStatusLoad()
{
    if (state != UserStatusLoad)
        return failTransition(QStringLiteral("Invalid state transition, not in USER_STATUS_LOAD."));
    auto *status = new KorvoGetUserStatusContext(session(), users, true, 0, false);
    connect(status, &KorvoGetUserStatusContext::signalRequestCompleted, this,
            [this](KorvoGetUserStatusContext *done) { statusLoadDone(done); });
    if (!submit(status)) {
        delete status;
        statusLoadDone(nullptr);
    }
    return true;
}

void KorvoContactCreateContext::statusLoadDone(KorvoGetUserStatusContext *status)
{
    if (status)
        status->deleteLater();
    state = Finished;
    runLocalTask();
}

} // namespace KorvoCore
