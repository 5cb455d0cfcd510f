// The contact backup record: building, sealing, what another reader finds in
// the blob, restoring into users, the apply step's version gate and the
// restore log file.

#include "ConvoTestSupport.h"
#include "ContactTestSupport.h"

#include "ContactBackup.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContext.h"
#include "process/KorvoLog.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoContactBackup.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoContactRestoreContext.h"
#include "userrequests/KorvoUserValidateUpdate.h"
#include "userrequests/KorvoUserValidationBase.h"

#include "crypto_ctx.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace KorvoCore;

namespace {

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

class tst_KorvoContactBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blobReadsBackElsewhere();
    void restoreRecreatesUsers();
    void nameSplitting_data();
    void nameSplitting();
    void verificationStatus_data();
    void verificationStatus();
    void roomVersionDefaultsToOne();
    void versionGate_data();
    void versionGate();
    void shortBodies_data();
    void shortBodies();
    void badBlobChangesNothing_data();
    void badBlobChangesNothing();
    void restoreLogLines();
    void restoreLogSkippedWhileRedacting();

private:
    // The fixture users of a backup; answers them by role.
    QMap<QString, KorvoUser *> makeFixtureUsers();
    QByteArray sealedBackup(qint64 version);
    QByteArray remoteKeyHex() const;
    ContactBackup_Contact contact(const QString &id, const QString &name);
    KorvoUser *restoreOne(const ContactBackup_Contact &contact);
    void emptyUserStore();

    std::unique_ptr<ConvoTestFixture> fx;
    std::unique_ptr<TestContactHost> host;
    std::unique_ptr<KorvoAccount> account;
    std::unique_ptr<KorvoContactMan> manager;
    QTemporaryDir logs;
};

void tst_KorvoContactBackup::init()
{
    fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(fx->isReady());
    KorvoUserValidationBase::setUserSession(fx->session.get());
    account = std::make_unique<KorvoAccount>(1, nullptr);
    host = std::make_unique<TestContactHost>();
    host->accountRecord = account.get();
    manager = std::make_unique<KorvoContactMan>(nullptr);
    host->manager = manager.get();
    KorvoLog::setProduction(false);
    KorvoLog::setEmulateProduction(false);
}

void tst_KorvoContactBackup::cleanup()
{
    host.reset();
    manager.reset();
    account.reset();
    KorvoUserValidationBase::setUserSession(nullptr);
    fx.reset();
    KorvoLog::resetProduction();
}

QMap<QString, KorvoUser *> tst_KorvoContactBackup::makeFixtureUsers()
{
    QMap<QString, KorvoUser *> users;
    KorvoUser *bob = fx->user(QStringLiteral("bob@example.com"));
    bob->setStarred(true);
    bob->setFirstName(QStringLiteral("Bob"));
    bob->setLastName(QStringLiteral("Builder"));
    bob->setNetworkId(QStringLiteral("net-1"), true);
    users.insert("starred", bob);
    KorvoUser *carol = fx->user(QStringLiteral("carol@example.com"));
    carol->setBlocked(true);
    users.insert("blocked", carol);
    KorvoUser *dave = fx->user(QStringLiteral("dave@example.com"));
    dave->userCustomName = QStringLiteral("Davey");
    dave->setRoomVersion(3, true);
    users.insert("custom", dave);
    KorvoUser *erin = fx->user(QStringLiteral("erin@example.com"));
    erin->setUserSigningKey(QByteArray("erin-signing-key"), true);
    erin->Verified = 2;
    users.insert("verifiedKey", erin);
    KorvoUser *frank = fx->user(QStringLiteral("frank@example.com"));
    frank->Verified = 2;
    users.insert("verifiedNoKey", frank);
    KorvoUser *zoe = fx->user(QStringLiteral("zoe@example.com"));
    zoe->setFirstName(QStringLiteral("Zoë"));
    zoe->setLastName(QStringLiteral("Ångström"));
    users.insert("nonAscii", zoe);
    users.insert("noUserId", KorvoUser::userForIdHash(computeIdHash(QStringLiteral("ghost")), fx->session.get()));
    KorvoUser *system = fx->user(QStringLiteral("system@example.com"));
    system->isSystemUser = true;
    users.insert("system", system);
    users.insert("self", fx->self);
    for (KorvoUser *user : std::as_const(users))
        user->save();
    return users;
}

QByteArray tst_KorvoContactBackup::sealedBackup(qint64 version)
{
    KorvoContactBackup backup(fx->session.get(), KorvoContactMan::listContacts(), version);
    return backup.serialize(QStringLiteral("7"));
}

QByteArray tst_KorvoContactBackup::remoteKeyHex() const
{
    const cipher_key *key = fx->session->cryptoContext()->ctx->storage_keys->remote_storage;
    return QByteArray(reinterpret_cast<const char *>(key->key_data->bytes), int(key->key_data->length)).toHex();
}

ContactBackup_Contact tst_KorvoContactBackup::contact(const QString &id, const QString &name)
{
    ContactBackup_Contact c;
    c.set_id(id.toStdString());
    c.set_idhash(computeIdHash(id).toStdString());
    if (!name.isNull())
        c.set_name(name.toStdString());
    return c;
}

KorvoUser *tst_KorvoContactBackup::restoreOne(const ContactBackup_Contact &c)
{
    ContactBackup record;
    record.set_version(1);
    *record.add_contacts() = c;
    KorvoContactBackup backup(fx->session.get(), record, 0);
    return backup.users().value(0);
}

void tst_KorvoContactBackup::emptyUserStore()
{
    KorvoUser::clearCache();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSqlQuery wipe(KorvoDBAdapter::getConnection());
    wipe.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    QVERIFY2(wipe.exec(QStringLiteral("DELETE FROM Korvo_User")), qPrintable(wipe.lastError().text()));
    wipe.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt(), 0);
}

// An independent reader given the remote storage key opens the blob and finds
// every backed-up user with its fields; the self, system and id-less users
// are not in it.
void tst_KorvoContactBackup::blobReadsBackElsewhere()
{
    const QMap<QString, KorvoUser *> users = makeFixtureUsers();
    RecordingSubmitter submitter;
    const QByteArray blob = sealedBackup(42);
    QVERIFY(!blob.isEmpty());
    // The user without a user id is left out and handed to a validation
    // that fetches its alias for the next backup.
    QCOMPARE(submitter.types(), (QList<int>{6}));
    auto *repair = qobject_cast<KorvoUserValidateUpdate *>(submitter.held.first());
    QVERIFY(repair && repair->showAlias && repair->requestAllKeys);
    QCOMPARE(repair->users, (QList<KorvoUser *>{users.value("noUserId")}));

    QTemporaryDir dir;
    QFile file(dir.filePath("blob"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(blob);
    file.close();
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KORVO_USERREQUESTS_TESTS "/contact_backup_reader.py"), QString::fromLatin1(remoteKeyHex()),
                  file.fileName(), QStringLiteral(KORVO_SOURCE_DIR "/proto")});
    QVERIFY(reader.waitForFinished(30000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QJsonObject record = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    QCOMPARE(record.value("version").toInt(), 42);
    QCOMPARE(record.value("platformName").toString(), QStringLiteral("Windows"));
    QCOMPARE(record.value("platformVersion").toString(), QStringLiteral("7"));

    QMap<QString, QJsonObject> byId;
    for (const QJsonValue &each : record.value("contacts").toArray())
        byId.insert(each.toObject().value("id").toString(), each.toObject());
    // The signed-in user travels too: a restore skips only a record whose id
    // is the signed-in user's hash.
    QCOMPARE(byId.keys(), (QStringList{"alice@example.com", "bob@example.com", "carol@example.com",
                                       "dave@example.com", "erin@example.com", "frank@example.com",
                                       "zoe@example.com"}));
    const QJsonObject bob = byId.value("bob@example.com");
    QCOMPARE(bob.value("idHash").toString(), computeIdHash("bob@example.com"));
    QCOMPARE(bob.value("name").toString(), QStringLiteral("Bob Builder"));
    QCOMPARE(bob.value("starred").toBool(), true);
    QCOMPARE(bob.value("blocked").toBool(), false);
    QCOMPARE(bob.value("inNetwork").toBool(), true);
    QCOMPARE(bob.value("roomVersion").toInt(), 1);
    QVERIFY(!bob.contains("customName"));
    QVERIFY(!bob.contains("signingKey"));
    QCOMPARE(byId.value("carol@example.com").value("blocked").toBool(), true);
    QCOMPARE(byId.value("carol@example.com").value("inNetwork").toBool(), false);
    QCOMPARE(byId.value("dave@example.com").value("customName").toString(), QStringLiteral("Davey"));
    QCOMPARE(byId.value("dave@example.com").value("roomVersion").toInt(), 3);
    const QJsonObject erin = byId.value("erin@example.com");
    QCOMPARE(erin.value("signingKey").toString(), QString::fromLatin1(QByteArray("erin-signing-key").toHex()));
    QCOMPARE(erin.value("verificationStatus").toInt(), 2);
    QCOMPARE(byId.value("frank@example.com").value("verificationStatus").toInt(), 2);
    QCOMPARE(byId.value("zoe@example.com").value("name").toString(), QStringLiteral("Zoë Ångström"));
}

// Restoring the blob on an empty user store gives the same users back; a
// verification without the key it was made against does not survive.
void tst_KorvoContactBackup::restoreRecreatesUsers()
{
    makeFixtureUsers();
    const QByteArray blob = sealedBackup(42);
    emptyUserStore();
    if (QTest::currentTestFailed())
        return;

    int status = -5;
    std::unique_ptr<DecodedContactBackup> decoded = KorvoContactMan::decodeBackup(fx->session.get(), blob, &status);
    QVERIFY(decoded);
    QCOMPARE(status, -5);
    QCOMPARE(decoded->version, 42);
    QCOMPARE(decoded->users.size(), 7);
    QMap<QString, KorvoUser *> byId;
    for (KorvoUser *user : decoded->users)
        byId.insert(user->userId(), user);
    KorvoUser *bob = byId.value("bob@example.com");
    QVERIFY(bob);
    QVERIFY(bob->isStarred);
    QCOMPARE(bob->firstName, QStringLiteral("Bob"));
    QCOMPARE(bob->lastName, QStringLiteral("Builder"));
    QCOMPARE(bob->serverIdHash(), computeIdHash("bob@example.com"));
    QVERIFY(byId.value("carol@example.com")->isBlocked);
    QCOMPARE(byId.value("dave@example.com")->userCustomName, QStringLiteral("Davey"));
    QCOMPARE(byId.value("dave@example.com")->roomVersion, qint64(3));
    QCOMPARE(byId.value("erin@example.com")->Verified, 2);
    QCOMPARE(byId.value("erin@example.com")->signingKey(), QByteArray("erin-signing-key"));
    QCOMPARE(byId.value("frank@example.com")->Verified, 0);
    QCOMPARE(byId.value("zoe@example.com")->firstName, QStringLiteral("Zoë"));
    QCOMPARE(byId.value("zoe@example.com")->lastName, QStringLiteral("Ångström"));

    account->bVersion = 5;
    QCOMPARE(applyRestoredUsers(fx->session.get(), *decoded), 7);
    QCOMPARE(account->bVersion, 42);
    KorvoAccount stored(1, nullptr);
    QCOMPARE(stored.bVersion, 42);
}

void tst_KorvoContactBackup::nameSplitting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("four words") << "Anna  Maria de Souza" << "Anna Maria de Souza" << "";
    QTest::newRow("two words") << "Jane Doe" << "Jane" << "Doe";
    QTest::newRow("one with spaces") << "  Cher  " << "Cher" << "";
    QTest::newRow("only spaces") << "   " << "" << "";
}

void tst_KorvoContactBackup::nameSplitting()
{
    QFETCH(QString, name);
    KorvoUser *before = fx->user(QStringLiteral("named@example.com"));
    before->setFirstName(QStringLiteral("Old"));
    before->setLastName(QStringLiteral("Name"));
    KorvoUser *user = restoreOne(contact(QStringLiteral("named@example.com"), name));
    QCOMPARE(user, before);
    QTEST(user->firstName, "first");
    QTEST(user->lastName, "last");
    QVERIFY(user->changedByServer);
}

void tst_KorvoContactBackup::verificationStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("verified");
    QTest::newRow("verified with key") << 2 << QByteArray("k1") << 2;
    QTest::newRow("pending with key") << 1 << QByteArray("k1") << 1;
    QTest::newRow("verified without key") << 2 << QByteArray() << 0;
    QTest::newRow("unverified with key") << 0 << QByteArray("k1") << 0;
}

void tst_KorvoContactBackup::verificationStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, key);
    ContactBackup_Contact c = contact(QStringLiteral("v@example.com"), QString());
    c.set_verificationstatus(ContactBackup_Contact_VerificationStatus(status));
    if (!key.isEmpty())
        c.set_signingkey(key.toStdString());
    KorvoUser *user = restoreOne(c);
    QVERIFY(user);
    QTEST(user->Verified, "verified");
    QCOMPARE(user->signingKey(), key);
}

void tst_KorvoContactBackup::roomVersionDefaultsToOne()
{
    KorvoUser *before = fx->user(QStringLiteral("room@example.com"));
    before->setRoomVersion(9, true);
    QCOMPARE(restoreOne(contact(QStringLiteral("room@example.com"), QString()))->roomVersion, qint64(1));
    ContactBackup_Contact withVersion = contact(QStringLiteral("room@example.com"), QString());
    withVersion.set_roomversion(7);
    QCOMPARE(restoreOne(withVersion)->roomVersion, qint64(7));
}

void tst_KorvoContactBackup::versionGate_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("applied");
    QTest::newRow("older") << 3 << false;
    QTest::newRow("same") << 5 << false;
    QTest::newRow("newer") << 6 << true;
    QTest::newRow("unknown") << -1 << true;
}

// With the account at version 5 only a newer (or unknown) backup is applied,
// and only such a version makes the manager ask the server.
void tst_KorvoContactBackup::versionGate()
{
    QFETCH(int, version);
    QFETCH(bool, applied);
    account->bVersion = 5;
    account->dirty = true;
    account->save();
    KorvoUser *user = fx->user(QStringLiteral("gate@example.com"));
    user->changedByServer = true;
    DecodedContactBackup decoded;
    decoded.users = {user};
    decoded.version = version;
    QCOMPARE(applyRestoredUsers(fx->session.get(), decoded), applied ? 1 : 0);
    QCOMPARE(account->bVersion, applied ? version : 5);
    QCOMPARE(KorvoAccount(1, nullptr).bVersion, applied ? version : 5);

    account->bVersion = 5;
    RecordingSubmitter submitter;
    QCOMPARE(manager->restoreContacts(version), applied);
    QCOMPARE(submitter.held.size(), applied ? 1 : 0);
    if (applied)
        QCOMPARE(submitter.held.first()->requestType, 13);
}

void tst_KorvoContactBackup::shortBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("13") << QByteArray("13") << 13;
    QTest::newRow("letters") << QByteArray("ab") << -2;
    QTest::newRow("0") << QByteArray("0") << 0;
}

// A short body is a status and brings no backup; only "0" is a restore of
// nothing, which clears the backup flags.
void tst_KorvoContactBackup::shortBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    int decodeStatus = 0;
    QVERIFY(!KorvoContactMan::decodeBackup(fx->session.get(), body, &decodeStatus));
    QCOMPARE(decodeStatus, status);

    account->setNeedsBackup(true);
    account->wasSynced = true;
    int updated = -1;
    QCOMPARE(KorvoContactRestoreContext::applyContacts(fx->session.get(), body, &updated), status);
    QCOMPARE(updated, 0);
    QCOMPARE(account->needsBackup(), status != 0);
    QCOMPARE(account->wasSynced, status != 0);
}

void tst_KorvoContactBackup::badBlobChangesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("corrupted") << 0;
    QTest::newRow("unparsable") << 1;
}

// A blob that does not open or parse fails with 9: the account keeps its
// version and flags and no user is made.
void tst_KorvoContactBackup::badBlobChangesNothing()
{
    QFETCH(int, kind);
    makeFixtureUsers();
    QByteArray blob = sealedBackup(42);
    if (kind == 0)
        blob[blob.size() - 3] = char(blob.at(blob.size() - 3) ^ 0x5a);
    else
        blob = ctxEncryptRemoteData(fx->session->cryptoContext(), QByteArray("\xff\xff\xff\xff", 4));
    account->bVersion = 5;
    account->setNeedsBackup(true);
    QList<KorvoUser *> before;
    KorvoUser::allCachedUsers(before);
    int updated = -1;
    QCOMPARE(KorvoContactRestoreContext::applyContacts(fx->session.get(), blob, &updated), 9);
    QCOMPARE(updated, 0);
    QCOMPARE(account->bVersion, 5);
    QVERIFY(account->needsBackup());
    QList<KorvoUser *> after;
    KorvoUser::allCachedUsers(after);
    QCOMPARE(after.size(), before.size());
}

void tst_KorvoContactBackup::restoreLogLines()
{
    host->logs = logs.filePath(QStringLiteral("logs"));
    ContactBackup record;
    record.set_version(8);
    record.set_platformname("Windows");
    record.set_platformversion("31");
    *record.add_contacts() = contact(QStringLiteral("jo@example.com"), QStringLiteral("Jo Ann Lee"));
    ContactBackup_Contact broken;
    broken.set_id("nohash@example.com");
    broken.set_name("No Hash");
    *record.add_contacts() = broken;
    KorvoContactBackup backup(fx->session.get(), record, 0);
    QCOMPARE(backup.users().size(), 1);

    const QStringList files = QDir(host->logs).entryList({QStringLiteral("contact-restore_*.txt")});
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^contact-restore_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.txt$"))
                .match(files.first())
                .hasMatch());
    QFile file(QDir(host->logs).filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString stars(70, QLatin1Char('*'));
    const QStringList expected{stars,
                               "Contact Backup Restoration",
                               "Source        : Windows",
                               "Device Version: 31",
                               "Backup Version: 8",
                               "Total Contacts: 2",
                               stars,
                               "",
                               "Contact User Name Part #0: Jo",
                               "Contact User Name Part #1: Ann",
                               "Contact User Name Part #2: Lee",
                               "Contact First   Name: Jo Ann Lee",
                               "Contact Last    Name: ",
                               "Contact Full    Name: Jo Ann Lee",
                               "Contact Display Name: Jo Ann Lee",
                               "Backup UserId       : jo@example.com",
                               "Backup UserId Hash  : " + computeIdHash("jo@example.com"),
                               "Backup Display Name : Jo Ann Lee",
                               "Backup Custom Name  : ",
                               "Backup Validation Passed : true",
                               "",
                               "",
                               "Backup UserId       : nohash@example.com",
                               "Backup UserId Hash  : ",
                               "Backup Display Name : No Hash",
                               "Backup Custom Name  : ",
                               "Backup Validation Passed : false",
                               "",
                               "",
                               "Total Contacts: 2",
                               stars,
                               ""};
    QCOMPARE(QString::fromLocal8Bit(file.readAll()), expected.join('\n') + '\n');
}

void tst_KorvoContactBackup::restoreLogSkippedWhileRedacting()
{
    host->logs = logs.filePath(QStringLiteral("redacted"));
    KorvoLog::setEmulateProduction(true);
    ContactBackup record;
    *record.add_contacts() = contact(QStringLiteral("jo@example.com"), QStringLiteral("Jo"));
    KorvoContactBackup backup(fx->session.get(), record, 0);
    KorvoLog::setEmulateProduction(false);
    QCOMPARE(backup.users().size(), 1);
    QVERIFY(QDir(host->logs).entryList({QStringLiteral("*.txt")}).isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoContactBackup)
#include "tst_KorvoContactBackup.moc"
