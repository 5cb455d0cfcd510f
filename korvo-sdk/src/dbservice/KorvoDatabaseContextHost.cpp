#include "dbservice/KorvoDatabaseContextHost.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoBackupResult.h"
#include "messaging/KorvoTestUsers.h"
#include "messaging/KorvoUser.h"

#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<KorvoDatabaseContextHost *> g_host{nullptr};
} // namespace

void KorvoDatabaseContextHost::setInstalled(KorvoDatabaseContextHost *host)
{
    g_host = host;
}

KorvoDatabaseContextHost &KorvoDatabaseContextHost::installed()
{
    static KorvoDatabaseContextHost fallback;
    KorvoDatabaseContextHost *host = g_host.load();
    return host ? *host : fallback;
}

const KorvoUserSession *KorvoDatabaseContextHost::userSession(KorvoSession *) const { return nullptr; }
qint64 KorvoDatabaseContextHost::clockSeconds() const { return -1; }
bool KorvoDatabaseContextHost::integrationClient() const { return false; }
QString KorvoDatabaseContextHost::dumpConvoId() const { return {}; }
int KorvoDatabaseContextHost::userCapacityTestCount() const { return 0; }
quint32 KorvoDatabaseContextHost::clientVersionNumber() const { return 0; }
void KorvoDatabaseContextHost::applyGuardLevel(const KorvoUserSession *) const {}
void KorvoDatabaseContextHost::storeDatabaseLoadTime(qint64) const {}
void KorvoDatabaseContextHost::logSyncSummary(const KorvoConvoBackupResult &) const {}

int KorvoDatabaseContextHost::loadUsers(const KorvoUserSession *session, bool dump, qint64 *elapsedMs) const
{
    return KorvoUser::loadAllUsers(session, dump, elapsedMs);
}

int KorvoDatabaseContextHost::loadConvos(const KorvoUserSession *session, bool onDemandCaching, bool dump,
                                         qint64 &elapsedMs) const
{
    return KorvoConvo::loadConvoList(session, onDemandCaching, dump, elapsedMs);
}

int KorvoDatabaseContextHost::cachedMessageCount() const
{
    return KorvoConvo::totalCachedMessages();
}

int KorvoDatabaseContextHost::createTestUsers(int count, const KorvoUserSession *session) const
{
    return KorvoTestUsers::createTestUsers(count, session);
}

bool KorvoDatabaseContextHost::restoreContacts(const KorvoUserSession *session, const ContactBackup &backup,
                                               KorvoConvoBackupResult &stats) const
{
    std::string bytes;
    if (!backup.SerializeToString(&bytes)) {
        stats.error = QStringLiteral("Contact restore failed, could not read the contact backup.");
        return false;
    }
    KorvoUser::ContactBackupResult result;
    const bool ok = KorvoUser::restoreContacts(session, QByteArray::fromStdString(bytes), &result);
    stats.contactCount = result.count;
    stats.secondValue = result.version;
    if (!ok)
        stats.error = result.error;
    return ok;
}

bool KorvoDatabaseContextHost::restoreConvos(const KorvoUserSession *session, const ConvoBackup &backup,
                                             KorvoConvoBackupResult &stats) const
{
    return KorvoConvo::restoreConvos(session, backup, stats, false);
}

bool KorvoDatabaseContextHost::backupContacts(const KorvoUserSession *session, ContactBackup *backup,
                                              KorvoConvoBackupResult &stats) const
{
    KorvoUser::ContactBackupResult result;
    const bool ok = KorvoUser::backupContacts(session, backup, &result);
    stats.contactCount = result.count;
    if (!ok)
        stats.error = result.error;
    return ok;
}

bool KorvoDatabaseContextHost::backupConvos(ConvoBackup *backup, quint64 version, bool includeMessages,
                                            KorvoConvoBackupResult &stats) const
{
    return KorvoConvo::backupConvos(backup, false, version, includeMessages, stats);
}

QString KorvoDatabaseContextHost::formatElapsedMs(qint64 ms)
{
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                             ms % 1000);
}

} // namespace KorvoCore
