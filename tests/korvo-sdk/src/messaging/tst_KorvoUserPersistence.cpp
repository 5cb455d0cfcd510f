// The rows of users: single saves and what a failed statement leaves behind,
// bulk writes and their commit, the login load of many users, ids beyond
// Latin-1 across a restart, the encrypted profile picture, capacity-test users
// and the search names.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoNotifyList.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoTestUsers.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSearchNames.h"

#include <QImage>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using KorvoCore::KorvoApp;
using KorvoCore::KorvoUser;

class tst_KorvoUserPersistence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newUserIsInsertedAndCached();
    void usersThatAreNeverWritten_data();
    void usersThatAreNeverWritten();
    void failedUpdateKeepsUserDirty();
    void failedInsertGivesBackId();
    void bulkInsertSkipsStoredUsers();
    void bulkInsertCachesOnlyCommittedUsers();
    void bulkUpdateCountsStoredUsers();
    void loadManyUsersQuietly();
    void loadDoesNothingWithUsersCached();
    void nonLatinIdsSurviveRestart();
    void profilePictureIsEncrypted();
    void capacityTestUsers();
    void searchNamesOfCachedUsers();
    void contactBackupGlue();

private:
    void restart();
    KorvoUser *unsavedUser(const QString &userId);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_session;
    TestUserEnvironment m_rules;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

int userRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt();
}

// A commit that fails: the trigger inserts a row that breaks a deferred
// foreign key, which is only checked at commit.
bool doomCommitsOnInsert()
{
    return MessagingTestDatabase::exec(QStringLiteral("CREATE TABLE test_parent (id INTEGER PRIMARY KEY)"))
           && MessagingTestDatabase::exec(QStringLiteral(
               "CREATE TABLE test_child (p INTEGER REFERENCES test_parent(id) DEFERRABLE INITIALLY DEFERRED)"))
           && MessagingTestDatabase::exec(QStringLiteral(
               "CREATE TRIGGER doom AFTER INSERT ON Korvo_User BEGIN INSERT INTO test_child VALUES (99); END"));
}

} // namespace

void tst_KorvoUserPersistence::initTestCase()
{
    KorvoUser::setEnvironment(&m_rules);
}

void tst_KorvoUserPersistence::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_session = std::make_unique<FakeUserSession>();
}

void tst_KorvoUserPersistence::cleanup()
{
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    m_db.reset();
}

// What a new process sees: empty caches over the stored rows.
void tst_KorvoUserPersistence::restart()
{
    KorvoApp::clearCache();
    KorvoUser::clearCache();
}

// A new user that is not stored yet (its construction writes nothing).
KorvoUser *tst_KorvoUserPersistence::unsavedUser(const QString &userId)
{
    KorvoUser::ServerData data;
    const CryptoInterfaceContext *context = m_session->cryptoContext();
    const QString serverHash = computeIdHash(userId);
    data.userIDHash = ctxLocalHmacHex(context, serverHash);
    data.userAliasHash = ctxLocalHmacHex(context, userId);
    data.userIDSec = ctxEncryptLocalData(context, serverHash.toUtf8());
    data.userAlias = ctxEncryptLocalData(context, userId.toUtf8());
    data.deferSave = true;
    data.transient = true; // kept out of the caches until inserted
    KorvoUser *user = KorvoUser::makeUser(m_session.get(), data);
    user->isTransient = false;
    user->isSystemUser = false;
    user->persist = true;
    return user;
}

void tst_KorvoUserPersistence::newUserIsInsertedAndCached()
{
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (41, 'x')")));
    std::unique_ptr<KorvoUser> user(unsavedUser(QStringLiteral("bob@example.org")));
    user->dirty = true;
    const int marks = m_session->backupMarks;
    QVERIFY(user->save()); // new
    QCOMPARE(user->id, 42);
    QVERIFY(!user->dirty);
    QCOMPARE(KorvoUser::cachedUser(user->userIDHash), user.get());
    QCOMPARE(m_session->backupMarks, marks + 1);
    QCOMPARE(scalar(QStringLiteral("SELECT account FROM Korvo_User WHERE _id = 42")).toInt(), 1);

    QVERIFY(!user->save()); // clean: nothing to write
    user->setFirstName(QStringLiteral(" Bob "));
    QVERIFY(!user->save()); // stored: written, but not new
    QVERIFY(!user->dirty);
    QCOMPARE(scalar(QStringLiteral("SELECT firstName FROM Korvo_User WHERE _id = 42")).toString(), "Bob");
    KorvoDBCaches::userList()->removeItem(user->userIDHash);
}

void tst_KorvoUserPersistence::usersThatAreNeverWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("local bot") << 0;
    QTest::newRow("transient") << 1;
    QTest::newRow("persist cleared") << 2;
}

void tst_KorvoUserPersistence::usersThatAreNeverWritten()
{
    QFETCH(int, kind);
    std::unique_ptr<KorvoUser> user(unsavedUser(QStringLiteral("bot@example.org")));
    user->isBotLocal = kind == 0;
    user->isTransient = kind == 1;
    user->persist = kind != 2;
    user->dirty = true;
    QVERIFY(user->save()); // answers that it is new
    QCOMPARE(user->id, -1);
    QCOMPARE(userRows(), 0);
}

void tst_KorvoUserPersistence::failedUpdateKeepsUserDirty()
{
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    QVERIFY(user && user->id > 0 && !user->dirty);
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Korvo_User BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    LogCapture log;
    user->setLastName(QStringLiteral("Builder"));
    QVERIFY(!user->save());
    QVERIFY(user->dirty);
    QVERIFY(log.contains(QStringLiteral("SAVE USER: NOT updated  id=")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(!user->save()); // written now; not new
    QVERIFY(!user->dirty);
    QCOMPARE(scalar(QStringLiteral("SELECT lastName FROM Korvo_User")).toString(), "Builder");
}

void tst_KorvoUserPersistence::failedInsertGivesBackId()
{
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Korvo_User BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    LogCapture log;
    std::unique_ptr<KorvoUser> user(unsavedUser(QStringLiteral("bob@example.org")));
    user->dirty = true;
    QVERIFY(!user->save());
    QCOMPARE(user->id, -1);
    QVERIFY(user->dirty);
    QCOMPARE(KorvoUser::cachedUser(user->userIDHash), nullptr);
    QVERIFY(log.contains(QStringLiteral("SAVE USER: NOT inserted id=1, lasterror=")));

    // Also in a bulk insert: the refused user gets no id, the next one
    // takes the id it would have had.
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Korvo_User WHEN NEW.firstName = 'No' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    std::unique_ptr<KorvoUser> refused(unsavedUser(QStringLiteral("no@example.org")));
    refused->firstName = QStringLiteral("No");
    std::unique_ptr<KorvoUser> taken(unsavedUser(QStringLiteral("yes@example.org")));
    QCOMPARE(KorvoUser::bulkInsert({refused.get(), taken.get()}, m_session.get()), 1);
    QCOMPARE(refused->id, -1);
    QCOMPARE(taken->id, 1);
    KorvoDBCaches::userList()->removeItem(taken->userIDHash);
}

void tst_KorvoUserPersistence::bulkInsertSkipsStoredUsers()
{
    KorvoUser *stored = KorvoUser::userForUserId(QStringLiteral("old@example.org"), m_session.get());
    QCOMPARE(stored->id, 1);
    std::unique_ptr<KorvoUser> a(unsavedUser(QStringLiteral("a@example.org")));
    std::unique_ptr<KorvoUser> b(unsavedUser(QStringLiteral("b@example.org")));
    LogCapture log;
    QSignalSpy added(KorvoDBCaches::userList(), &KorvoNotifyList::addedItem);
    const int marks = m_session->backupMarks;
    QCOMPARE(KorvoUser::bulkInsert({a.get(), stored, b.get()}, m_session.get()), 2);
    QCOMPARE(a->id, 2);
    QCOMPARE(b->id, 3);
    QVERIFY(log.contains(QStringLiteral("BULK INSERT USER: Insert failed, NOT new user, userId = <redacted>, "
                                        "id = 1, nextid = 3")));
    QCOMPARE(added.count(), 2);
    QCOMPARE(m_session->backupMarks, marks + 1);
    QCOMPARE(userRows(), 3);
    KorvoDBCaches::userList()->removeItem(a->userIDHash);
    KorvoDBCaches::userList()->removeItem(b->userIDHash);
}

void tst_KorvoUserPersistence::bulkInsertCachesOnlyCommittedUsers()
{
    QVERIFY(doomCommitsOnInsert());
    std::unique_ptr<KorvoUser> a(unsavedUser(QStringLiteral("a@example.org")));
    LogCapture log;
    QCOMPARE(KorvoUser::bulkInsert({a.get()}, m_session.get()), 0);
    QVERIFY(log.contains(QStringLiteral("BULK INSERT USER: commit failed.")));
    QCOMPARE(a->id, -1);
    QCOMPARE(KorvoUser::cachedUser(a->userIDHash), nullptr);
    QCOMPARE(userRows(), 0);
    // The connection is usable again afterwards.
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TRIGGER doom")));
    QCOMPARE(KorvoUser::bulkInsert({a.get()}, m_session.get()), 1);
    KorvoDBCaches::userList()->removeItem(a->userIDHash);
}

void tst_KorvoUserPersistence::bulkUpdateCountsStoredUsers()
{
    KorvoUser *a = KorvoUser::userForUserId(QStringLiteral("a@example.org"), m_session.get());
    KorvoUser *b = KorvoUser::userForUserId(QStringLiteral("b@example.org"), m_session.get());
    std::unique_ptr<KorvoUser> fresh(unsavedUser(QStringLiteral("c@example.org")));
    a->setFirstName(QStringLiteral("Ann"));
    b->setFirstName(QStringLiteral("Ben"));
    b->isTransient = true;
    QCOMPARE(KorvoUser::bulkUpdate({a, b, fresh.get()}), 1);
    QVERIFY(a->dirty); // bulk writes leave the marks
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User WHERE firstName = 'Ann'")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User WHERE firstName = 'Ben'")).toInt(), 0);
}

void tst_KorvoUserPersistence::loadManyUsersQuietly()
{
    // 1000 contacts, the signed-in user and a row whose _id reads -1.
    const CryptoInterfaceContext *context = m_session->cryptoContext();
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO Korvo_User (_id, userIDHash, UserIDSec, userAliasHash, userAlias, isBlocked, isStarred, "
        "firstName) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")));
    auto addRow = [&](int rowId, const QString &userId, bool blocked, bool starred) {
        const QString serverHash = computeIdHash(userId);
        insert.addBindValue(rowId);
        insert.addBindValue(ctxLocalHmacHex(context, serverHash));
        insert.addBindValue(ctxEncryptLocalData(context, serverHash.toUtf8()));
        insert.addBindValue(ctxLocalHmacHex(context, userId));
        insert.addBindValue(ctxEncryptLocalData(context, userId.toUtf8()));
        insert.addBindValue(blocked ? 1 : 0);
        insert.addBindValue(starred ? 1 : 0);
        insert.addBindValue(QStringLiteral("User %1").arg(rowId));
        return insert.exec();
    };
    for (int i = 1; i <= 1000; ++i)
        QVERIFY(addRow(i, QStringLiteral("user%1@example.org").arg(i), i % 10 == 0, i % 7 == 0));
    QVERIFY(addRow(1001, m_session->userName(), false, false));
    QVERIFY(addRow(-1, QStringLiteral("broken@example.org"), false, false));
    QVERIFY(db.commit());

    LogCapture log;
    QSignalSpy added(KorvoDBCaches::userList(), &KorvoNotifyList::addedItem);
    qint64 elapsed = -1;
    QCOMPARE(KorvoUser::loadAllUsers(m_session.get(), false, &elapsed), 1001);
    QCOMPARE(added.count(), 0);
    QVERIFY(elapsed >= 0);
    QCOMPARE(KorvoUser::blockedUserCount(), 100);
    QCOMPARE(KorvoUser::starredUserCount(), 142);
    QCOMPARE(KorvoDBCaches::userList()->count(), 1001);
    QVERIFY(log.contains(QStringLiteral("USER LOAD: User invalid, got user with id == -1, userID = <redacted>")));
    KorvoUser *self = KorvoUser::selfUser(m_session.get());
    QVERIFY(self);
    QCOMPARE(self->id, 1001);
    QCOMPARE(userRows(), 1002); // nothing written by the load
    KorvoUser *some = KorvoUser::userForServerIdHash(computeIdHash(QStringLiteral("user77@example.org")));
    QVERIFY(some && some->isStarred && some->notify);
    QCOMPARE(some->userId(), QStringLiteral("user77@example.org"));
}

void tst_KorvoUserPersistence::loadDoesNothingWithUsersCached()
{
    KorvoUser::userForUserId(QStringLiteral("a@example.org"), m_session.get());
    KorvoUser::userForUserId(QStringLiteral("b@example.org"), m_session.get());
    QCOMPARE(KorvoUser::loadAllUsers(m_session.get(), false, nullptr), 0);
}

void tst_KorvoUserPersistence::nonLatinIdsSurviveRestart()
{
    const QString first = QStringLiteral("zo\u00eb@example.org");
    const QString renamed = QStringLiteral("\u7528\u6237@example.org");
    KorvoUser *user = KorvoUser::userForUserId(first, m_session.get());
    QVERIFY(user && user->id > 0);
    const QString serverHash = computeIdHash(first);

    restart();
    QCOMPARE(KorvoUser::loadAllUsers(m_session.get(), false, nullptr), 1);
    user = KorvoUser::userForServerIdHash(serverHash);
    QVERIFY(user);
    QCOMPARE(user->userId(), first);
    QCOMPARE(KorvoUser::userForAlias(first, m_session.get()), user);

    QVERIFY(user->updateAlias(renamed, true));
    QVERIFY(!user->updateAlias(renamed, true)); // unchanged
    QCOMPARE(user->nameKind(), 1);
    QCOMPARE(user->userNameSec, user->userAlias);

    restart();
    KorvoUser::loadAllUsers(m_session.get(), false, nullptr);
    user = KorvoUser::userForServerIdHash(serverHash);
    QVERIFY(user);
    QCOMPARE(user->userId(), renamed);
    QCOMPARE(KorvoUser::userForAlias(renamed, m_session.get()), user);
    QCOMPARE(KorvoUser::userForAlias(first, m_session.get()), nullptr);
}

void tst_KorvoUserPersistence::profilePictureIsEncrypted()
{
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    QVERIFY(!user->clearProfileImage()); // none yet
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    user->setProfileImage(image);
    QVERIFY(user->imageChanged);
    const QByteArray stored = scalar(QStringLiteral("SELECT userImageSec FROM Korvo_User")).toByteArray();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QByteArray::fromHex("ffd8ff")));
    QVERIFY(!stored.contains("JFIF"));

    const QImage loaded = user->profileImage();
    QCOMPARE(loaded.size(), image.size());
    const QColor pixel = loaded.pixelColor(10, 10);
    QVERIFY(qAbs(pixel.red() - 200) < 8 && qAbs(pixel.green() - 40) < 8 && qAbs(pixel.blue() - 90) < 8);

    m_session->close();
    QVERIFY(user->profileImage().isNull());
    m_session->reopen();

    user->imageChanged = false;
    QVERIFY(user->clearProfileImage());
    QVERIFY(user->imageChanged);
    QVERIFY(user->profileImage().isNull());
    QVERIFY(!user->clearProfileImage());
}

void tst_KorvoUserPersistence::capacityTestUsers()
{
    using KorvoCore::KorvoTestUsers;
    QCOMPARE(KorvoTestUsers::createTestUsers(50, m_session.get()), 50);
    QCOMPARE(userRows(), 50);
    QCOMPARE(KorvoTestUsers::createTestUsers(50, m_session.get()), 0);
    QCOMPARE(KorvoTestUsers::createTestUsers(0, m_session.get()), 0);
    QCOMPARE(userRows(), 50);

    restart();
    QCOMPARE(KorvoUser::loadAllUsers(m_session.get(), false, nullptr), 50);
    KorvoUser *user = KorvoUser::userForAlias(QStringLiteral("testuser7@") + KorvoTestUsers::defaultDomain(),
                                              m_session.get());
    QVERIFY(user);
    QCOMPARE(user->fullName(), QStringLiteral("Test User7"));
}

void tst_KorvoUserPersistence::searchNamesOfCachedUsers()
{
    using KorvoCore::KorvoUserSearchNames;
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    QString name = QStringLiteral("untouched");
    QVERIFY(!KorvoUserSearchNames::userDisplayName(QStringLiteral("unknown"), &name));
    QCOMPARE(name, QStringLiteral("untouched"));
    QVERIFY(KorvoUserSearchNames::userDisplayName(user->userIDHash, &name));
    QCOMPARE(name, QStringLiteral("bob@example.org"));
    user->userCustomName = QStringLiteral("Bobby");
    QVERIFY(KorvoUserSearchNames::userDisplayName(user->userIDHash, &name));
    QCOMPARE(name, QStringLiteral("Bobby"));
}

void tst_KorvoUserPersistence::contactBackupGlue()
{
    KorvoUser *stored = KorvoUser::userForUserId(QStringLiteral("old@example.org"), m_session.get());
    QVERIFY(stored && stored->id == 1);
    KorvoUser::ContactBackupResult result;
    QVERIFY(KorvoUser::restoreContacts(m_session.get(), "old@example.org\nnew1@example.org\nnew2@example.org",
                                       &result));
    QCOMPARE(result.success, 1);
    QCOMPARE(result.version, 4);
    QCOMPARE(result.count, 3);
    QCOMPARE(userRows(), 3);
    KorvoUser *restored = KorvoUser::userForAlias(QStringLiteral("new2@example.org"), m_session.get());
    QVERIFY(restored && restored->id == 3);

    m_session->backupVersion = 7;
    KorvoUser::mlsServerUser(m_session.get()); // a system user: not in the backup
    ContactBackup backup;
    QVERIFY(KorvoUser::backupContacts(m_session.get(), &backup, &result));
    QCOMPARE(result.version, 7);
    QCOMPARE(result.count, 3);
    QCOMPARE(backup.contacts_size(), 3);
    QVERIFY(result.error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoUserPersistence)
#include "tst_KorvoUserPersistence.moc"
