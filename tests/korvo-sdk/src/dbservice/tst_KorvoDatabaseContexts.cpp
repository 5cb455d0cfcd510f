#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "support/LogCapture.h"

#include "dbservice/KorvoDatabaseBackupContext.h"
#include "dbservice/KorvoDatabaseCacheMessages.h"
#include "dbservice/KorvoDatabaseContextHost.h"
#include "dbservice/KorvoDatabaseGapFailContext.h"
#include "dbservice/KorvoDatabaseLoadContext.h"
#include "database/QSQLCipherDriver.h"
#include "dbservice/KorvoDatabaseService.h"
#include "formats/DeviceLinkCipher.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"

#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"
#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "MessageBody.pb.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace KorvoCore;

namespace {

// Records what the contexts ask of the client and lets single steps fail;
// the steps not overridden run the real user and conversation loads.
class RecordingHost : public KorvoDatabaseContextHost
{
public:
    const KorvoUserSession *userSession(KorvoSession *) const override { return session; }
    qint64 clockSeconds() const override { return clock; }
    void storeDatabaseLoadTime(qint64 ms) const override { storedLoadTimes.append(ms); }
    void logSyncSummary(const KorvoConvoBackupResult &) const override { ++summaries; }
    int userCapacityTestCount() const override { return capacityUsers; }
    int createTestUsers(int count, const KorvoUserSession *) const override
    {
        testUsersMade += count;
        return count;
    }
    int loadConvos(const KorvoUserSession *s, bool onDemand, bool dump, qint64 &elapsedMs) const override
    {
        onDemandSeen.append(onDemand);
        return KorvoDatabaseContextHost::loadConvos(s, onDemand, dump, elapsedMs);
    }
    bool restoreContacts(const KorvoUserSession *, const ContactBackup &backup,
                         KorvoConvoBackupResult &stats) const override
    {
        ++contactRestores;
        stats.contactCount = backup.contacts_size();
        if (!contactError.isEmpty())
            stats.error = contactError;
        return contactError.isEmpty();
    }
    bool restoreConvos(const KorvoUserSession *, const ConvoBackup &backup, KorvoConvoBackupResult &stats) const override
    {
        ++convoRestores;
        stats.dmCount = backup.convos_size();
        return true;
    }
    bool backupContacts(const KorvoUserSession *, ContactBackup *backup, KorvoConvoBackupResult &stats) const override
    {
        for (int i = 0; i < contactsInBackup; ++i)
            backup->add_contacts()->set_idhash("contact-" + std::to_string(i));
        stats.contactCount = contactsInBackup;
        return true;
    }
    bool backupConvos(ConvoBackup *backup, quint64 version, bool includeMessages,
                      KorvoConvoBackupResult &stats) const override
    {
        backupIncludedMessages = includeMessages;
        backup->set_version(version);
        for (int i = 0; i < convosInBackup; ++i)
            backup->add_convos();
        for (int i = 0; i < roomsInBackup; ++i)
            backup->add_rooms();
        stats.dmCount = convosInBackup;
        stats.roomCount = roomsInBackup;
        return true;
    }
    quint32 clientVersionNumber() const override { return 10020304; }

    const KorvoUserSession *session = nullptr;
    qint64 clock = -1;
    int capacityUsers = 0;
    QString contactError;
    int contactsInBackup = 0;
    int convosInBackup = 0;
    int roomsInBackup = 0;
    mutable QList<bool> onDemandSeen;
    mutable QList<qint64> storedLoadTimes;
    mutable int summaries = 0;
    mutable int testUsersMade = 0;
    mutable int contactRestores = 0;
    mutable int convoRestores = 0;
    mutable bool backupIncludedMessages = false;
};

// AES-256-GCM under a fixed test key: nonce (12) || ciphertext || tag (16).
class TestLinkCipher : public DeviceLinkCipher
{
public:
    static QByteArray key() { return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                          "101112131415161718191a1b1c1d1e1f"); }
    QByteArray publicKey() const override { return QByteArrayLiteral("test-link-public-key"); }
    QByteArray encrypt(const QByteArray &plain, const QByteArray &peerPublicKey) override
    {
        lastPeer = peerPublicKey;
        if (failing)
            return {};
        const QByteArray nonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
        QByteArray out(plain.size() + 16, '\0');
        int len = 0;
        int total = 0;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const QByteArray k = key();
        bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const uchar *>(k.constData()),
                                     reinterpret_cast<const uchar *>(nonce.constData()))
                  && EVP_EncryptUpdate(ctx, reinterpret_cast<uchar *>(out.data()), &len,
                                       reinterpret_cast<const uchar *>(plain.constData()), int(plain.size()));
        total = len;
        ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<uchar *>(out.data()) + total, &len);
        total += len;
        QByteArray tag(16, '\0');
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return {};
        out.truncate(total);
        return nonce + out + tag;
    }
    bool decrypt(const QByteArray &, const QByteArray &, QByteArray *) override { return false; }
    bool failing = false;
    QByteArray lastPeer;
};

template <typename Context>
int completions(Context *context, const std::function<void()> &run)
{
    QSignalSpy spy(context, &Context::signalRequestCompleted);
    run();
    return int(spy.count());
}

// Counts, for the statements on the calling thread's connection whose SQL
// contains a fragment, how many rows they stepped through in full-table scans.
class FullScanCounter
{
public:
    explicit FullScanCounter(const char *fragment)
        : m_fragment(fragment)
    {
        auto *driver = dynamic_cast<QSQLCipherDriver *>(KorvoDBAdapter::getConnection().driver());
        m_db = driver ? driver->nativeHandle() : nullptr;
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_PROFILE, &FullScanCounter::profile, this);
    }
    ~FullScanCounter() { stop(); }

    bool isTracing() const { return m_db != nullptr; }
    void stop()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        m_db = nullptr;
    }

    int statements = 0;
    int fullScanSteps = 0;

private:
    static int profile(unsigned, void *self, void *statement, void *)
    {
        auto *counter = static_cast<FullScanCounter *>(self);
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        if (QByteArray(sqlite3_sql(stmt)).contains(counter->m_fragment)) {
            ++counter->statements;
            counter->fullScanSteps += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        }
        return 0;
    }

    QByteArray m_fragment;
    sqlite3 *m_db = nullptr;
};

} // namespace

// The four database request contexts: the login load and the restore, the
// device backup, message caching and the send-gap job.
class tst_KorvoDatabaseContexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedContextsCompleteOnce();
    void loginLoad_data();
    void loginLoad();
    void loginLoadExpiryReadsOnlyExpiringRows();
    void loginLoadReadsTheModeratorsOnce();
    void restoreStopsAtFailedContacts_data();
    void restoreStopsAtFailedContacts();
    void backupDecryptsInPython();
    void backupFailures_data();
    void backupFailures();
    void cacheMessagesModes_data();
    void cacheMessagesModes();
    void cacheDownToMessage_data();
    void cacheDownToMessage();
    void gapJob_data();
    void gapJob();

private:
    KorvoConvo *makeConvo(const QString &vGroupID);
    KorvoOutbox *storedOutbox(KorvoConvo *convo, qint64 clientMSN, qint32 type, qint32 state);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    FakeMessageServices m_services;
    RecordingHost m_host;
    int m_next = 0;
};

void tst_KorvoDatabaseContexts::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->servicesAbove = &m_services;
    m_messages->sharedContext = m_fx->session->cryptoContext();
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoMessage::clearLiveMessages();
    m_host = RecordingHost();
    m_host.session = m_fx->session.get();
    KorvoDatabaseContextHost::setInstalled(&m_host);
}

void tst_KorvoDatabaseContexts::cleanup()
{
    KorvoDatabaseContextHost::setInstalled(nullptr);
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

KorvoConvo *tst_KorvoDatabaseContexts::makeConvo(const QString &vGroupID)
{
    QList<KorvoUser *> members{m_fx->user(QStringLiteral("bob%1@example.com").arg(++m_next))};
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("title"), members, 3600, 0, true,
                                 false, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

KorvoOutbox *tst_KorvoDatabaseContexts::storedOutbox(KorvoConvo *convo, qint64 clientMSN, qint32 type,
                                                     qint32 state)
{
    auto *message = new KorvoOutbox(state, 1700000000 + qint32(clientMSN), 0, type, QByteArray("key"),
                                    QStringLiteral("t%1").arg(clientMSN, 63, 10, QLatin1Char('0')), 0, 0,
                                    QStringLiteral("self"), QStringLiteral("app"), 0, m_messages.get());
    message->bodyText = QStringLiteral("hi");
    message->clientMSN = clientMSN;
    message->vGroupID = convo->vGroupID;
    convo->addMessage(message);
    message->dirty = true;
    message->save();
    return message;
}

void tst_KorvoDatabaseContexts::refusedContextsCompleteOnce()
{
    // A logged-out service completes every kind through handleNetworkError.
    KorvoDatabaseService service;
    TestLinkCipher cipher;
    KorvoDatabaseLoadContext load(nullptr, nullptr, nullptr, true, false);
    KorvoDatabaseBackupContext backup(nullptr, 1, &cipher, QByteArray("peer"));
    KorvoDatabaseCacheMessages cache(QStringLiteral("m"), QStringLiteral("g"), 0);
    KorvoDatabaseGapFailContext gap;
    QCOMPARE(completions(&load, [&] { service.makeRequest(&load, false); }), 1);
    QCOMPARE(completions(&backup, [&] { service.makeRequest(&backup, false); }), 1);
    QCOMPARE(completions(&cache, [&] { service.makeRequest(&cache, false); }), 1);
    QCOMPARE(completions(&gap, [&] { service.makeRequest(&gap, false); }), 1);
    for (KorvoRequestContext *context : {static_cast<KorvoRequestContext *>(&load),
                                         static_cast<KorvoRequestContext *>(&backup),
                                         static_cast<KorvoRequestContext *>(&cache),
                                         static_cast<KorvoRequestContext *>(&gap)}) {
        QVERIFY(context->isLocal);
        QCOMPARE(context->apiStatus, -100);
    }
    QCOMPARE(load.typeName(), QStringLiteral("DATABASE LOAD"));
    QCOMPARE(backup.typeName(), QStringLiteral("DATABASE BACKUP"));
    QCOMPARE(cache.typeName(), QStringLiteral("DATABASE CACHE MESSAGES"));
    QCOMPARE(gap.typeName(), QStringLiteral("DATABASE SWITCHBOARD GAP FAIL"));
}

void tst_KorvoDatabaseContexts::loginLoad_data()
{
    QTest::addColumn<bool>("onDemand");
    QTest::newRow("on-demand caching") << true;
    QTest::newRow("all messages cached") << false;
}

void tst_KorvoDatabaseContexts::loginLoad()
{
    QFETCH(bool, onDemand);
    // The fixture account: the signed-in user, two contacts, one expired
    // message and one that lives on.
    QVERIFY(m_fx->user(QStringLiteral("carol@example.com")));
    QVERIFY(m_fx->user(QStringLiteral("dave@example.com")));
    KorvoUser::clearCache();
    KorvoConvo *convo = makeConvo(QStringLiteral("S") + QString(63, QLatin1Char('a')));
    convo->save();
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, vGroupID, convo, class, state, timestamp, type, "
                       "destructTime, skipCleanup) VALUES (1, 'gone', '%1', %2, 1, 1, 10, '1000', 100, 0), "
                       "(2, 'kept', '%1', %2, 1, 1, 10, '1000', 0, 0)")
            .arg(convo->vGroupID)
            .arg(convo->id)));
    ConvoTestFixture::clearConvos();
    m_host.clock = 1000;
    m_host.capacityUsers = 3;

    LogCapture log;
    KorvoDatabaseLoadContext context(nullptr, nullptr, nullptr, onDemand, false);
    QSignalSpy done(&context, &KorvoDatabaseLoadContext::signalRequestCompleted);
    QVERIFY(context.runLocalTask());
    QCOMPARE(done.count(), 1);
    QCOMPARE(context.result, 1);

    QVERIFY(log.contains(QStringLiteral("DATABASE LOAD: deleted 1 expired messages.")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT group_concat(msgID) FROM Korvo_Message")).toString(),
             QStringLiteral("kept"));
    const QRegularExpression users(
        QStringLiteral("^DATABASE LOAD: loaded 3 contacts \\(users and apps\\), elapsed = \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    QVERIFY2(!log.lines().filter(users).isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(log.contains(onDemand ? QStringLiteral("DATABASE LOAD: loading convos. (ON-DEMAND MESSAGE CACHING ENABLED)")
                                  : QStringLiteral("DATABASE LOAD: loading convos. (ALL MESSAGES CACHED)")));
    QCOMPARE(m_host.onDemandSeen, QList<bool>{onDemand});
    const QString convoLine = QStringLiteral("DATABASE LOAD: loaded %1 convos containing %2 messages, elapsed = ")
                                  .arg(KorvoDBCaches::convoList()->count())
                                  .arg(KorvoConvo::totalCachedMessages());
    QVERIFY2(log.contains(convoLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(log.contains(QStringLiteral("DATABASE LOAD: generating 3 additional test users for capacity testing.")));
    QCOMPARE(m_host.testUsersMade, 3);
    QVERIFY(log.contains(QStringLiteral("DATABASE LOAD: Benchmark Load Time (Database), Elapsed Time = ")));
    QCOMPARE(m_host.storedLoadTimes.size(), 1);
    QVERIFY(m_host.storedLoadTimes.first() >= 0);
}

// The expiry step of every login runs over the message table: it must find
// the expiring rows through an index, not by stepping through every message.
void tst_KorvoDatabaseContexts::loginLoadExpiryReadsOnlyExpiringRows()
{
    KorvoConvo *convo = makeConvo(QString(64, QLatin1Char('b')));
    convo->save();
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200) "
                       "INSERT INTO Korvo_Message (msgID, vGroupID, convo, class, state, timestamp, type, "
                       "destructTime, skipCleanup) SELECT 'm' || x, '%1', %2, 1, 1, x, '1000', "
                       "CASE x WHEN 1 THEN 100 WHEN 2 THEN 5000 WHEN 3 THEN NULL ELSE 0 END, 0 FROM n")
            .arg(convo->vGroupID)
            .arg(convo->id)));
    ConvoTestFixture::clearConvos();
    m_host.clock = 1000;

    FullScanCounter scans("Korvo_Message WHERE destructTime");
    QVERIFY(scans.isTracing());
    KorvoDatabaseLoadContext context(nullptr, nullptr, nullptr, true, false);
    QVERIFY(context.runLocalTask());
    scans.stop();

    QCOMPARE(scans.statements, 2); // the file messages' pass and the delete
    QCOMPARE(scans.fullScanSteps, 0);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT count(*) FROM Korvo_Message")).toInt(), 199);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT count(*) FROM Korvo_Message WHERE msgID = 'm1'"))
                 .toInt(),
             0);
}

// Every room and group needs its moderators at each login: the list load
// reads the moderator table once for all of them, not once per room.
void tst_KorvoDatabaseContexts::loginLoadReadsTheModeratorsOnce()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.com"));
    QVERIFY(bob);
    const QString group = QStringLiteral("G") + QString(63, QLatin1Char('a'));
    // The group (row 1, bob its member) and 30 rooms, each with two moderators.
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 31) "
                       "INSERT INTO Korvo_Convo (_id, vGroupID, account, convoType, bor, destructTime) "
                       "SELECT x, CASE x WHEN 1 THEN '%1' ELSE 'S' || printf('%063d', x) END, 1, "
                       "CASE x WHEN 1 THEN 2 ELSE 1 END, 0, 0 FROM n")
            .arg(group)));
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("INSERT INTO Korvo_RoomMaster (master, room) SELECT %1, _id FROM Korvo_Convo "
                       "UNION ALL SELECT %2, _id FROM Korvo_Convo")
            .arg(m_fx->self->id)
            .arg(bob->id)));
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("INSERT INTO Korvo_ConvoUser (user, convo) VALUES (%1, 1)").arg(bob->id)));
    ConvoTestFixture::clearConvos();

    FullScanCounter scans("Korvo_RoomMaster");
    QVERIFY(scans.isTracing());
    KorvoDatabaseLoadContext context(nullptr, nullptr, nullptr, true, false);
    QVERIFY(context.runLocalTask());
    scans.stop();

    // One statement for the list, stepping through the table's 62 rows once.
    QCOMPARE(scans.statements, 1);
    QVERIFY(scans.fullScanSteps < 62);
    const QPointer<KorvoConvo> loaded = KorvoConvo::convoForVGroupID(group);
    QVERIFY(loaded);
    QCOMPARE(loaded->moderatorList().size(), 2);
    QVERIFY(loaded->moderatorList().contains(bob));
}

void tst_KorvoDatabaseContexts::restoreStopsAtFailedContacts_data()
{
    QTest::addColumn<QString>("contactError");
    QTest::newRow("contacts fail") << QStringLiteral("Contact restore failed: no signing key.");
    QTest::newRow("both restored") << QString();
}

void tst_KorvoDatabaseContexts::restoreStopsAtFailedContacts()
{
    QFETCH(QString, contactError);
    m_host.contactError = contactError;
    DeviceBackup backup;
    backup.set_version(1);
    backup.mutable_contactbackup()->add_contacts();
    backup.mutable_convobackup()->add_convos();
    backup.mutable_convobackup()->add_convos();
    KorvoConvoBackupResult stats;
    LogCapture log;
    KorvoDatabaseLoadContext context(nullptr, &backup, &stats, true, false);
    QSignalSpy done(&context, &KorvoDatabaseLoadContext::signalRequestCompleted);
    const bool ran = context.runLocalTask();
    QCOMPARE(done.count(), 1);
    QVERIFY(log.contains(QStringLiteral("DATABASE LOAD: loading contacts (users and apps) from syned backup.")));
    QCOMPARE(m_host.contactRestores, 1);
    if (!contactError.isEmpty()) {
        QVERIFY(!ran);
        QCOMPARE(context.result, -1);
        QCOMPARE(context.errorText, contactError);
        QCOMPARE(log.lines(QtCriticalMsg), QStringList{QStringLiteral("DATABASE LOAD") + contactError});
        QCOMPARE(m_host.convoRestores, 0);
        QCOMPARE(m_host.summaries, 0);
        QVERIFY(m_host.storedLoadTimes.isEmpty());
        return;
    }
    QVERIFY(ran);
    QCOMPARE(context.result, 1);
    QCOMPARE(m_host.convoRestores, 1);
    QCOMPARE(stats.contactCount, 1);
    QCOMPARE(stats.dmCount, 2);
    QCOMPARE(m_host.summaries, 1);
    QCOMPARE(m_host.storedLoadTimes.size(), 1);
    // A restore loads nothing from the database itself.
    QVERIFY(m_host.onDemandSeen.isEmpty());
}

void tst_KorvoDatabaseContexts::backupDecryptsInPython()
{
    m_host.contactsInBackup = 3;
    m_host.convosInBackup = 2;
    m_host.roomsInBackup = 1;
    TestLinkCipher cipher;
    KorvoDatabaseBackupContext context(nullptr, 1, &cipher, QByteArrayLiteral("new-device-key"));
    QSignalSpy done(&context, &KorvoDatabaseBackupContext::signalRequestCompleted);
    QVERIFY(context.runLocalTask());
    QCOMPARE(done.count(), 1);
    QCOMPARE(context.result, 1);
    QVERIFY(m_host.backupIncludedMessages);
    QCOMPARE(cipher.lastPeer, QByteArrayLiteral("new-device-key"));
    const DeviceToDevice &message = context.deviceToDevice();
    QVERIFY(message.has_messagebackup());
    QCOMPARE(QByteArray::fromStdString(message.messagebackup().pubkey()), cipher.publicKey());

    QTemporaryDir scratch;
    QFile out(scratch.filePath(QStringLiteral("backup.bin")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(message.messagebackup().ciphertext()));
    out.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KORVO_DBSERVICE_TEST_DIR "/device_backup_reader.py"), QStringLiteral(KORVO_PROTOC),
                  QStringLiteral(KORVO_PROTO_DIR), out.fileName(), QString::fromLatin1(TestLinkCipher::key().toHex())});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QString printed = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    QCOMPARE(printed, QStringLiteral("version=1 platformName=Windows platformVersion=1.2.3-4 contacts=3 "
                                     "convos=2 rooms=1 convoVersion=1"));
    QCOMPARE(context.stats().platformText, QStringLiteral("Windows, 1.2.3-4"));
}

void tst_KorvoDatabaseContexts::backupFailures_data()
{
    QTest::addColumn<bool>("cipherFails");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("encryption fails") << true << QStringLiteral("Device backup encryption failed.")
                                      << QStringLiteral("DATABASE BACKUP: Error - Device backup encryption failed.");
}

void tst_KorvoDatabaseContexts::backupFailures()
{
    QFETCH(bool, cipherFails);
    QFETCH(QString, error);
    QFETCH(QString, logLine);
    TestLinkCipher cipher;
    cipher.failing = cipherFails;
    LogCapture log;
    KorvoDatabaseBackupContext context(nullptr, 1, &cipher, QByteArray("peer"));
    QSignalSpy done(&context, &KorvoDatabaseBackupContext::signalRequestCompleted);
    QVERIFY(!context.runLocalTask());
    QCOMPARE(done.count(), 1);
    QCOMPARE(context.result, -1);
    QCOMPARE(context.errorText, error);
    QCOMPARE(log.lines(QtCriticalMsg), QStringList{logLine});
    QVERIFY(!context.deviceToDevice().has_messagebackup());
}

void tst_KorvoDatabaseContexts::cacheMessagesModes_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("msgId");
    QTest::addColumn<int>("count");
    const QString listed = QString(64, QLatin1Char('c'));
    QTest::newRow("one message") << listed << 1 << QStringLiteral("m2") << 1;
    QTest::newRow("control messages: no count") << listed << 2 << QString() << 0;
    QTest::newRow("unknown mode") << listed << 3 << QStringLiteral("m2") << 0;
    QTest::newRow("empty identifier") << QString() << 1 << QStringLiteral("m2") << 0;
    QTest::newRow("unknown conversation") << QString(64, QLatin1Char('d')) << 1 << QStringLiteral("m2") << 0;
}

void tst_KorvoDatabaseContexts::cacheMessagesModes()
{
    QFETCH(QString, vGroupID);
    QFETCH(int, mode);
    QFETCH(QString, msgId);
    QFETCH(int, count);
    KorvoConvo *convo = makeConvo(QString(64, QLatin1Char('c')));
    convo->save();
    // Three stored messages, none cached yet.
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, vGroupID, convo, class, state, timestamp, usec, "
                       "type, isRead, senderUserID, skipCleanup, isHidden) VALUES "
                       "(1, 'm1', '%1', %2, 1, 1, 100, 0, '1000', 1, 'x', 0, 0), "
                       "(2, 'm2', '%1', %2, 1, 1, 200, 0, '1000', 1, 'x', 0, 0), "
                       "(3, 'm3', '%1', %2, 1, 1, 300, 0, '1000', 1, 'x', 0, 0)")
            .arg(convo->vGroupID)
            .arg(convo->id)));
    // Built again from its row, the conversation knows of the stored messages.
    const QString id = convo->vGroupID;
    delete KorvoConvo::removeFromConvoList(id);
    KorvoConvo *loaded = m_fx->load(id).release();
    QVERIFY(loaded);
    KorvoConvo::convoAdd(id, loaded, false);
    QCOMPARE(loaded->messageList.count(), 0);
    KorvoDatabaseCacheMessages context(msgId, vGroupID, mode);
    QCOMPARE(completions(&context, [&] { QVERIFY(context.runLocalTask()); }), 1);
    QCOMPARE(context.count, count);
}

void tst_KorvoDatabaseContexts::cacheDownToMessage_data()
{
    // Newest messages cached before; 0: all; -1: the unread ones, of which
    // there are none here, as at a sign-in that left the cache empty.
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<QString>("msgId");
    QTest::addColumn<QStringList>("cachedAfter");
    const QStringList newest{QStringLiteral("m5"), QStringLiteral("m4")};
    // m2 shares its second with m2a, which is 2 us older: the bound takes
    // m2 and stops there.
    QTest::newRow("down to a message") << 2 << QStringLiteral("m2")
                                       << (newest + QStringList{QStringLiteral("m3"), QStringLiteral("m2")});
    QTest::newRow("down to the oldest")
        << 2 << QStringLiteral("m1")
        << (newest + QStringList{QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m2a"),
                                 QStringLiteral("m1")});
    QTest::newRow("the oldest cached message") << 2 << QStringLiteral("m4") << newest;
    QTest::newRow("a newer cached message") << 2 << QStringLiteral("m5") << newest;
    QTest::newRow("unknown message") << 2 << QStringLiteral("nope") << newest;
    QTest::newRow("another conversation's message") << 2 << QStringLiteral("other") << newest;
    const QStringList all{QStringLiteral("m5"), QStringLiteral("m4"), QStringLiteral("m3"),
                          QStringLiteral("m2"), QStringLiteral("m2a"), QStringLiteral("m1")};
    QTest::newRow("cache already complete") << 0 << QStringLiteral("m1") << all;
    // Nothing cached yet: from the newest message down to the given one.
    QTest::newRow("empty cache, down to a message")
        << -1 << QStringLiteral("m2")
        << QStringList{QStringLiteral("m5"), QStringLiteral("m4"), QStringLiteral("m3"), QStringLiteral("m2")};
    QTest::newRow("empty cache, the newest message") << -1 << QStringLiteral("m5") << QStringList{QStringLiteral("m5")};
    QTest::newRow("empty cache, unknown message") << -1 << QStringLiteral("nope") << QStringList();
}

void tst_KorvoDatabaseContexts::cacheDownToMessage()
{
    QFETCH(int, firstPage);
    QFETCH(QString, msgId);
    QFETCH(QStringList, cachedAfter);
    KorvoConvo *convo = makeConvo(QString(64, QLatin1Char('c')));
    convo->save();
    KorvoConvo *other = makeConvo(QString(64, QLatin1Char('f')));
    other->save();
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, vGroupID, convo, class, state, timestamp, usec, "
                       "type, isRead, senderUserID, skipCleanup, isHidden) VALUES "
                       "(1, 'm1', '%1', %2, 1, 1, 100, 0, '1000', 1, 'x', 0, 0), "
                       "(2, 'm2a', '%1', %2, 1, 1, 200, 3, '1000', 1, 'x', 0, 0), "
                       "(3, 'm2', '%1', %2, 1, 1, 200, 5, '1000', 1, 'x', 0, 0), "
                       "(4, 'm3', '%1', %2, 1, 1, 300, 0, '1000', 1, 'x', 0, 0), "
                       "(5, 'm4', '%1', %2, 1, 1, 400, 0, '1000', 1, 'x', 0, 0), "
                       "(6, 'm5', '%1', %2, 1, 1, 500, 0, '1000', 1, 'x', 0, 0), "
                       "(7, 'other', '%3', %4, 1, 1, 150, 0, '1000', 1, 'x', 0, 0)")
            .arg(convo->vGroupID)
            .arg(convo->id)
            .arg(other->vGroupID)
            .arg(other->id)));
    const QString id = convo->vGroupID;
    delete KorvoConvo::removeFromConvoList(id);
    KorvoConvo *loaded = m_fx->load(id).release();
    QVERIFY(loaded);
    KorvoConvo::convoAdd(id, loaded, false);
    QVERIFY(loaded->cacheMessages(0, firstPage));
    const int before = loaded->messageList.count();
    QCOMPARE(before, firstPage == 0 ? 6 : qMax(firstPage, 0));

    KorvoDatabaseCacheMessages context(msgId, id, 0);
    QCOMPARE(completions(&context, [&] { QVERIFY(context.runLocalTask()); }), 1);
    QCOMPARE(context.count, int(cachedAfter.size()) - before);
    QStringList cached;
    for (const QString &key : loaded->messageList.keys()) {
        if (auto *message = qobject_cast<KorvoMessage *>(loaded->messageList.findItem(key)))
            cached.append(message->msgId());
    }
    QStringList expected = cachedAfter;
    cached.sort();
    expected.sort();
    QCOMPARE(cached, expected);
}

void tst_KorvoDatabaseContexts::gapJob_data()
{
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<qint64>("roomCreationMsn"); // 0: none
    QTest::addColumn<QList<qint64>>("failed");
    const QString direct = QString(64, QLatin1Char('e'));
    const QString room = QStringLiteral("S") + QString(63, QLatin1Char('e'));
    QTest::newRow("6 to 8 of 5-9") << qint64(6) << qint64(8) << direct << qint64(0) << QList<qint64>{6, 7, 8};
    QTest::newRow("room") << qint64(6) << qint64(8) << room << qint64(0)
                                               << QList<qint64>{6, 7, 8};
    QTest::newRow("room creation in range") << qint64(5) << qint64(9) << room << qint64(7) << QList<qint64>{};
    QTest::newRow("inverted range") << qint64(8) << qint64(6) << direct << qint64(0) << QList<qint64>{};
}

void tst_KorvoDatabaseContexts::gapJob()
{
    QFETCH(qint64, begin);
    QFETCH(qint64, end);
    QFETCH(QString, vGroupID);
    QFETCH(qint64, roomCreationMsn);
    QFETCH(QList<qint64>, failed);

    KorvoConvo *convo = makeConvo(vGroupID);
    convo->save();
    QMap<qint64, QPointer<KorvoOutbox>> messages;
    for (qint64 msn = 5; msn <= 9; ++msn) {
        const qint32 type = msn == roomCreationMsn ? 4001 : 1000;
        // 7 failed earlier: it keeps its state, its errors are replaced.
        messages[msn] = storedOutbox(convo, msn, type, msn == 7 ? 3 : KorvoMessage::Sent);
    }
    messages[7]->addGeneralUploadError(QStringLiteral("older"), QStringLiteral("older detail"));
    const qint32 sent = messages[5]->state;

    LogCapture log;
    KorvoDatabaseGapFailContext context;
    context.beginGapMSN = begin;
    context.endGapMSN = end;
    QSignalSpy done(&context, &KorvoDatabaseGapFailContext::signalRequestCompleted);
    QCOMPARE(context.runLocalTask(), end >= begin);
    QCOMPARE(done.count(), 1);

    if (end < begin) {
        QVERIFY(log.lines(QtCriticalMsg).isEmpty());
    } else {
        QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail job "
                                            "for outbox messages., beginGapMSN = %1").arg(begin)));
        QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail job "
                                            "for outbox requests., endGapMSN = %1").arg(end)));
    }
    if (roomCreationMsn) {
        // The room that never reached the server is gone, here and on disk.
        QVERIFY(KorvoConvo::convoForVGroupID(vGroupID).isNull());
        QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT count(*) FROM Korvo_Convo WHERE vGroupID = '%1'").arg(vGroupID)).toInt(),
                 0);
        return;
    }
    const QString detail = KorvoAPICodeStrings::messageForCode(2002);
    QCOMPARE(detail, QStringLiteral("Message delivery failure, check your network connection."));
    for (qint64 msn = 5; msn <= 9; ++msn) {
        KorvoOutbox *message = messages[msn];
        QVERIFY(message);
        const bool hit = failed.contains(msn);
        QCOMPARE(message->state, hit || msn == 7 ? 3 : sent);
        QVERIFY(log.contains(QStringLiteral("confirmation not received for clientMSN = %1,").arg(msn)) == hit);
        // The stored body carries the upload errors.
        MessageBody body;
        const QByteArray stored = MessagingTestDatabase::scalar(
            QStringLiteral("SELECT bodyData FROM Korvo_Message WHERE clientMSN = %1").arg(msn)).toByteArray();
        QVERIFY(body.ParseFromArray(stored.constData(), int(stored.size())));
        if (!hit) {
            QCOMPARE(body.uploaderrors_size(), msn == 7 ? 1 : 0);
            continue;
        }
        QCOMPARE(body.uploaderrors_size(), 1);
        QCOMPARE(QString::fromStdString(body.uploaderrors(0).errordetail()),
                 QStringLiteral("Send confirmation not received from server."));
        QCOMPARE(QString::fromStdString(body.uploaderrors(0).debugmessage()), detail);
    }
    if (!failed.isEmpty())
        QVERIFY(log.contains(QStringLiteral("MsgType_SendConfirmation (") + KorvoMessage::msgTypeToString(1000)
                             + QStringLiteral("), client error = ") + detail));
}

QTEST_GUILESS_MAIN(tst_KorvoDatabaseContexts)
#include "tst_KorvoDatabaseContexts.moc"
