#include "dbservice/KorvoDatabaseLoadContext.h"

#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCleanup.h"
#include "dbservice/KorvoDatabaseContextHost.h"
#include "messaging/KorvoConvo.h"

#include "DeviceBackup.pb.h"

#include <QDebug>

namespace KorvoCore {

KorvoDatabaseLoadContext::KorvoDatabaseLoadContext(KorvoSession *session, const DeviceBackup *backup,
                                                   KorvoConvoBackupResult *stats, bool onDemandCaching, bool dump)
    : KorvoRequestContext(type, 0, session, 0)
    , m_backup(backup ? std::make_unique<DeviceBackup>(*backup) : nullptr)
    , m_stats(stats ? stats : &m_ownStats)
    , m_onDemandCaching(onDemandCaching)
    , m_dump(dump)
{
    isLocal = true;
}

KorvoDatabaseLoadContext::~KorvoDatabaseLoadContext() = default;

bool KorvoDatabaseLoadContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoDatabaseLoadContext::fail(const QString &text)
{
    result = -1;
    errorText = text;
    qCritical().noquote() << typeName() + text;
    emit signalRequestCompleted(this);
    return false;
}

bool KorvoDatabaseLoadContext::runLocalTask()
{
    elapsedTimer.start();
    const KorvoDatabaseContextHost &host = KorvoDatabaseContextHost::installed();
    const KorvoUserSession *userSession = host.userSession(session());
    if (m_backup) {
        if (!restore(host, userSession))
            return false;
    } else {
        load(host, userSession);
    }
    finish(host, userSession);
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoDatabaseLoadContext::restore(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession)
{
    m_stats->elapsed.restart();
    qInfo().noquote() << typeName() + QStringLiteral(": loading contacts (users and apps) from syned backup.");
    if (!host.restoreContacts(userSession, m_backup->contactbackup(), *m_stats))
        return fail(m_stats->error);
    if (!host.restoreConvos(userSession, m_backup->convobackup(), *m_stats))
        return fail(m_stats->error);
    m_stats->creationMs = m_stats->elapsed.elapsed();
    host.logSyncSummary(*m_stats);
    return true;
}

void KorvoDatabaseLoadContext::load(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession)
{
    const int expired = KorvoDBCleanup::queryDeleteExpiredMessages(host.clockSeconds());
    if (expired > 0)
        qInfo().noquote() << typeName() + QStringLiteral(": deleted ") + QString::number(expired)
                                 + QStringLiteral(" expired messages.");

    qint64 usersMs = 0;
    const int users = host.loadUsers(userSession, m_dump, &usersMs);
    qInfo().noquote() << typeName() + QStringLiteral(": loaded ") + QString::number(users)
                             + QStringLiteral(" contacts (users and apps), elapsed = ")
                             + KorvoDatabaseContextHost::formatElapsedMs(usersMs);

    qInfo().noquote() << typeName()
                             + (m_onDemandCaching ? QStringLiteral(": loading convos. (ON-DEMAND MESSAGE CACHING ENABLED)")
                                                  : QStringLiteral(": loading convos. (ALL MESSAGES CACHED)"));
    qint64 convosMs = 0;
    const int convos = host.loadConvos(userSession, m_onDemandCaching, m_dump, convosMs);
    qInfo().noquote() << typeName() + QStringLiteral(": loaded ") + QString::number(convos)
                             + QStringLiteral(" convos containing ") + QString::number(host.cachedMessageCount())
                             + QStringLiteral(" messages, elapsed = ")
                             + KorvoDatabaseContextHost::formatElapsedMs(convosMs);

    if (host.integrationClient() && m_dump) {
        KorvoDBBookkeeping::logNetworkRooms();
        KorvoDBBookkeeping::logMessageStatus();
        KorvoDBBookkeeping::logMessageIDEntries();
    }
}

void KorvoDatabaseLoadContext::finish(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession)
{
    host.applyGuardLevel(userSession);
    const QString dumpId = host.dumpConvoId();
    if (!dumpId.isEmpty()) {
        if (const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(dumpId))
            convo->dumpConvoInfo(true);
    }
    const int testUsers = host.userCapacityTestCount();
    if (testUsers != 0) {
        qDebug().noquote() << typeName() + QStringLiteral(": generating ") + QString::number(testUsers)
                                  + QStringLiteral(" additional test users for capacity testing.");
        host.createTestUsers(testUsers, userSession);
    }
    host.storeDatabaseLoadTime(logElapsedTime(QStringLiteral("Benchmark Load Time (Database)")));
}

} // namespace KorvoCore
