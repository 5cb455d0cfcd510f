// The runtime's side of the contacts over a signed-in session with its own
// contact manager: the marks the account holder sets on a contact (what the
// headless "contact" verb uses), the user session's backup flags reaching the
// manager, and the end of sign-in against a server without a copy.
#include "../messaging/ConvoTestSupport.h"

#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "runtime/KorvoRuntimeSessionHooks.h"
#include "runtime/KorvoRuntimeUserSession.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

// The runtime's contacts with the manager the test holds for the session
// (an offline session makes none of its own).
class HeldManagerContacts : public KorvoRuntimeContacts
{
public:
    KorvoContactMan *contactManager() const override { return held; }
    KorvoContactMan *held = nullptr;
};

} // namespace

class tst_KorvoRuntimeContacts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void marksOfAKnownContact();
    void marksRefused_data();
    void marksRefused();
    void userSessionFlagsReachTheManager();
    void serverWithoutCopyGetsOne();

private:
    KorvoContactMan *manager() const;

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<HeldManagerContacts> m_contacts;
    std::unique_ptr<QObject> m_manager;
};

void tst_KorvoRuntimeContacts::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_contacts = std::make_unique<HeldManagerContacts>();
    const CryptoInterfaceContext *own = m_fx->session->cryptoContext();
    KorvoSessionState::setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext>(own, [](auto *) {}));
    auto *session = new KorvoSession(1); // the active session
    KorvoRuntimeSessionHooks hooks;
    m_manager = hooks.createContactManager(session);
    m_contacts->held = qobject_cast<KorvoContactMan *>(m_manager.get());
    QVERIFY(manager());
    manager()->clearBackupNeeded();
}

void tst_KorvoRuntimeContacts::cleanup()
{
    m_manager.reset();
    KorvoRuntimeMessageSession &messages = KorvoRuntimeMessageSession::instance();
    messages.close();
    messages.release();
    delete KorvoSessionState::activeSession();
    KorvoSessionState::setActiveSession(nullptr);
    KorvoSessionState::clearActiveKeys();
    m_contacts.reset();
    m_fx.reset();
}

KorvoContactMan *tst_KorvoRuntimeContacts::manager() const
{
    return m_contacts ? m_contacts->held : nullptr;
}

// Each change is stored on the user and leaves a backup pending; the name
// is trimmed and an empty one clears it.
void tst_KorvoRuntimeContacts::marksOfAKnownContact()
{
    // Made as the running client makes users: with the signed-in session.
    const KorvoUserSession *users = KorvoUserValidationBase::userSession();
    QVERIFY(dynamic_cast<const KorvoRuntimeUserSession *>(users));
    const QString bobName = QStringLiteral("bob@example.com");
    KorvoUser *bob = KorvoUser::userForUserId(bobName, users);
    QVERIFY(bob && !bob->userAlias.isEmpty());
    manager()->clearBackupNeeded(); // the new user's row asked for one
    KorvoRuntimeContacts::Marks marks;
    QVERIFY(KorvoRuntimeContacts::marks(bobName, &marks));
    QCOMPARE(marks.starred, false);
    QCOMPARE(marks.customName, QString());

    QVERIFY(KorvoRuntimeContacts::setStarred(bobName, true));
    QVERIFY(bob->isStarred);
    QVERIFY(manager()->backupPending());

    manager()->clearBackupNeeded();
    QVERIFY(KorvoRuntimeContacts::setCustomName(bobName, QStringLiteral("  Bobby ")));
    QCOMPARE(bob->userCustomName, QStringLiteral("Bobby"));
    QCOMPARE(bob->displayName(false), QStringLiteral("Bobby"));
    QVERIFY(manager()->backupPending());

    QVERIFY(KorvoRuntimeContacts::marks(bobName, &marks));
    QCOMPARE(marks.starred, true);
    QCOMPARE(marks.customName, QStringLiteral("Bobby"));

    QVERIFY(KorvoRuntimeContacts::setStarred(bobName, false));
    QVERIFY(KorvoRuntimeContacts::setCustomName(bobName, QStringLiteral(" ")));
    QVERIFY(KorvoRuntimeContacts::marks(bobName, &marks));
    QCOMPARE(marks.starred, false);
    QCOMPARE(marks.customName, QString());
}

void tst_KorvoRuntimeContacts::marksRefused_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("unknown user") << QStringLiteral("nobody@example.com") << true;
    QTest::newRow("no user id") << QString() << true;
    QTest::newRow("the account holder") << QString() << true;
    QTest::newRow("signed out") << QStringLiteral("bob@example.com") << false;
}

// Nothing is marked, stored or left pending for a user that is not a
// contact of the signed-in account.
void tst_KorvoRuntimeContacts::marksRefused()
{
    QFETCH(QString, userId);
    QFETCH(bool, signedIn);

    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.com"));
    QVERIFY(bob);
    if (QByteArray(QTest::currentDataTag()) == "the account holder")
        userId = m_fx->self->userId();
    KorvoSession *session = KorvoSessionState::activeSession();
    if (!signedIn)
        KorvoSessionState::setActiveSession(nullptr);

    KorvoRuntimeContacts::Marks marks;
    QVERIFY(!KorvoRuntimeContacts::setStarred(userId, true));
    QVERIFY(!KorvoRuntimeContacts::setCustomName(userId, QStringLiteral("Someone")));
    QVERIFY(!KorvoRuntimeContacts::marks(userId, &marks));
    KorvoSessionState::setActiveSession(session);
    QVERIFY(!bob->isStarred);
    QVERIFY(bob->userCustomName.isEmpty());
    QVERIFY(!m_fx->self->isStarred);
    QVERIFY(!manager()->backupPending());
}

// A change the users report through the signed-in user session reaches the
// session's contact manager; without an account there is no version.
void tst_KorvoRuntimeContacts::userSessionFlagsReachTheManager()
{
    KorvoRuntimeUserSession users;
    users.markContactBackupNeeded();
    QVERIFY(manager()->backupPending());
    users.clearContactBackupNeeded();
    QVERIFY(!manager()->backupPending());
    QCOMPARE(users.contactBackupVersion(), -1);
}

// The server holds no copy (-1): the first chance uploads one.
void tst_KorvoRuntimeContacts::serverWithoutCopyGetsOne()
{
    KorvoRuntimeContacts::afterSignInRestore(-1);
    QVERIFY(manager()->backupPending());
}

QTEST_MAIN(tst_KorvoRuntimeContacts)
#include "tst_KorvoRuntimeContacts.moc"
