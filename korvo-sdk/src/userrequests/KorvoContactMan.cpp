#include "userrequests/KorvoContactMan.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoSession.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoContactBackupContext.h"
#include "userrequests/KorvoContactHost.h"
#include "userrequests/KorvoContactRestoreContext.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QJsonObject>
#include <QThread>
#include <QtDebug>

namespace KorvoCore {

namespace {

bool submit(KorvoRequestContext *context)
{
    KorvoTaskSubmitter *submitter = KorvoTaskSubmitter::installed();
    if (submitter && submitter->submitRequest(context, false, 0))
        return true;
    delete context;
    return false;
}

} // namespace

KorvoContactMan::KorvoContactMan(KorvoSession *session)
    : QObject(nullptr)
    , m_session(session)
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("KorvoContactMan"));
    m_thread->start(QThread::InheritPriority);
    moveToThread(m_thread.get());
    KorvoUser::loadAllUsers(KorvoUserValidationBase::userSession(), false, nullptr);
    KorvoSession::serviceLogin(QString::fromLatin1(serviceName));
}

KorvoContactMan::~KorvoContactMan()
{
    m_thread->quit();
    m_thread->wait();
    qInfo().noquote() << QStringLiteral("CONTACT MANAGER THREAD: Shutdown Thread (%1)")
                             .arg(quintptr(m_thread.get()), 0, 16);
    KorvoSession::serviceLogout(QString::fromLatin1(serviceName));
    m_thread.reset();
}

void KorvoContactMan::markBackupNeeded()
{
    if (KorvoStartValues::runtimeMode() == 2)
        return;
    m_backupPending.store(true);
    if (KorvoAccount *account = KorvoContactHost::current().account())
        account->setNeedsBackup(true);
}

void KorvoContactMan::clearBackupNeeded()
{
    m_backupPending.store(false);
    if (KorvoAccount *account = KorvoContactHost::current().account())
        account->setNeedsBackup(false);
}

void KorvoContactMan::housekeeping()
{
    if (!m_backupPending.load() || KorvoStartValues::runtimeMode() == 2)
        return;
    auto *backup = new KorvoContactBackupContext(m_session, 0);
    connect(backup, &KorvoContactBackupContext::signalRequestCompleted, this,
            &KorvoContactMan::slotContactBackupComplete);
    submit(backup);
}

bool KorvoContactMan::restoreContacts(int version)
{
    KorvoAccount *account = KorvoContactHost::current().account();
    if (version != -1 && account && account->bVersion >= version) {
        if (account->needsBackup())
            m_backupPending.store(true);
        return false;
    }
    startRestore();
    return true;
}

void KorvoContactMan::requestContactRestore()
{
    startRestore();
}

void KorvoContactMan::startRestore()
{
    auto *restore = new KorvoContactRestoreContext(m_session);
    connect(restore, &KorvoContactRestoreContext::signalRequestCompleted, this,
            &KorvoContactMan::slotContactRestoreComplete);
    connect(restore, &KorvoContactRestoreContext::signalEmptyContactBackupRestored, this,
            &KorvoContactMan::signalEmptyContactBackupRestored);
    submit(restore);
}

void KorvoContactMan::slotContactBackupComplete(KorvoRequestContext *context)
{
    emit signalContactBackupComplete();
    if (context)
        context->deleteLater();
}

void KorvoContactMan::slotContactRestoreComplete(KorvoRequestContext *context)
{
    emit signalContactRestoreComplete();
    if (context)
        context->deleteLater();
}

QList<KorvoUser *> KorvoContactMan::parseValidationReply(const QJsonArray &reply)
{
    const KorvoUserSession *session = KorvoUserValidationBase::userSession();
    QList<KorvoUser *> users;
    for (const QJsonValue &entry : reply) {
        if (!entry.isObject())
            continue;
        const QString name = entry.toObject().value(QStringLiteral("username")).toString();
        if (name.isEmpty())
            continue;
        if (KorvoUser *user = KorvoUser::userForUserId(name, session))
            users.append(user);
    }
    for (KorvoUser *user : std::as_const(users)) {
        user->dirty = true;
        user->save();
    }
    return users;
}

QList<KorvoUser *> KorvoContactMan::listContacts()
{
    const bool debug = KorvoContactHost::current().debugContactBackup();
    QList<KorvoUser *> all;
    KorvoUser::allCachedUsers(all);
    QList<KorvoUser *> contacts;
    for (KorvoUser *user : std::as_const(all)) {
        if (debug) {
            qDebug().noquote() << QStringLiteral("USER INFO: UserID: ") + KorvoLog::userData(user->userId())
                                      + QStringLiteral(", UserHash: ")
                                      + user->userIDHash;
            qDebug().noquote() << QString(11, QLatin1Char(' ')) + QStringLiteral("VerStatus: ")
                                      + QString::number(user->Verified);
        }
        if (!user->isSystemUser)
            contacts.append(user);
    }
    return contacts;
}

int KorvoContactMan::countNonNetworkContacts()
{
    int count = 0;
    for (KorvoUser *user : listContacts()) {
        if (user->networkFlag == 0)
            ++count;
    }
    return count;
}

QByteArray KorvoContactMan::buildBackupBlob(qint64 version) const
{
    const KorvoUserSession *users = KorvoUserValidationBase::userSession();
    if (!users)
        return {};
    KorvoContactBackup backup(users, listContacts(), version);
    return backup.serialize(m_session ? QString::number(m_session->clientVersion()) : QString());
}

std::unique_ptr<DecodedContactBackup> KorvoContactMan::decodeBackup(const KorvoUserSession *session,
                                                                    const QByteArray &body, int *status)
{
    if (body.isEmpty())
        return nullptr;
    if (body.size() <= 2) {
        *status = KorvoRequestContext::shortBodyApiCode(body);
        return nullptr;
    }
    bool opened = false;
    KorvoContactBackup backup(session, body, nullptr, &opened);
    if (!opened) {
        *status = KorvoServerAPI::ApiValidationError;
        return nullptr;
    }
    auto decoded = std::make_unique<DecodedContactBackup>();
    decoded->users = backup.users();
    decoded->version = int(backup.version());
    return decoded;
}

} // namespace KorvoCore
