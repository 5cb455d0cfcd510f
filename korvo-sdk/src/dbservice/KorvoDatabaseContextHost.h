#pragma once

#include <QString>
#include <QtGlobal>

class ContactBackup;
class ConvoBackup;

namespace KorvoCore {

class KorvoSession;
class KorvoUserSession;
struct KorvoConvoBackupResult;

// What the database request contexts need from the running client and the
// layers that hold the accounts' users and conversations. The base answers
// on its own: the steps call the user and conversation records directly, the
// rest falls back to no user session, no clock (-1), no diagnostics, no
// capacity test, client version 0 and nothing stored or applied. The runtime
// installs a subclass; tests override single steps. Called on the thread the
// context runs on.
class KorvoDatabaseContextHost
{
public:
    virtual ~KorvoDatabaseContextHost() = default;

    // Not owned; null: the base's answers.
    static void setInstalled(KorvoDatabaseContextHost *host);
    static KorvoDatabaseContextHost &installed();

    // --- Facts of the run ---
    virtual const KorvoUserSession *userSession(KorvoSession *session) const;
    // The application clock in seconds, -1 without one.
    virtual qint64 clockSeconds() const;
    // The start flags carry the integration-client bit (diagnostic dumps).
    virtual bool integrationClient() const;
    // The "cdump" option: a conversation to dump after the load.
    virtual QString dumpConvoId() const;
    // The "usercaptest" option: test users to add after the load.
    virtual int userCapacityTestCount() const;
    // The client version written into a device backup's platform version.
    virtual quint32 clientVersionNumber() const;

    // --- Commands ---
    virtual void applyGuardLevel(const KorvoUserSession *session) const;
    virtual void storeDatabaseLoadTime(qint64 ms) const;
    // The device-sync statistics' own summary line.
    virtual void logSyncSummary(const KorvoConvoBackupResult &stats) const;

    // --- The steps of the load and the backup ---
    virtual int loadUsers(const KorvoUserSession *session, bool dump, qint64 *elapsedMs) const;
    virtual int loadConvos(const KorvoUserSession *session, bool onDemandCaching, bool dump,
                           qint64 &elapsedMs) const;
    virtual int cachedMessageCount() const;
    virtual int createTestUsers(int count, const KorvoUserSession *session) const;
    virtual bool restoreContacts(const KorvoUserSession *session, const ContactBackup &backup,
                                 KorvoConvoBackupResult &stats) const;
    virtual bool restoreConvos(const KorvoUserSession *session, const ConvoBackup &backup,
                               KorvoConvoBackupResult &stats) const;
    virtual bool backupContacts(const KorvoUserSession *session, ContactBackup *backup,
                                KorvoConvoBackupResult &stats) const;
    virtual bool backupConvos(ConvoBackup *backup, quint64 version, bool includeMessages,
                              KorvoConvoBackupResult &stats) const;

    // "hh:mm:ss.mmm" of a number of milliseconds.
    static QString formatElapsedMs(qint64 ms);
};

} // namespace KorvoCore
