// Giving up the session keys cached on disk by the old scheme.
#include "SessionTestFixture.h"

#include "messaging/KorvoAccount.h"
#include "session/KorvoSession.h"

#include <QTest>

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoSession;

class tst_KorvoAccountLegacyKeys : public QObject
{
    Q_OBJECT

private slots:
    void cachedKeysTimeoutGoesBackToTheDefault();
    void otherTimeoutsStay_data();
    void otherTimeoutsStay();
};

void tst_KorvoAccountLegacyKeys::cachedKeysTimeoutGoesBackToTheDefault()
{
    SessionTestFixture fx;
    KorvoSession *session = fx.loginCached();
    QCOMPARE(session->status(), 1);
    QCOMPARE(session->setSessionTimeout(KorvoSession::cachedKeysTimeout), 1);
    fx.writeFile(QStringLiteral("pcd.kor"), "legacy");
    fx.writeFile(QStringLiteral("pcc.kor"), "legacy");

    KorvoAccount::clearLegacyCachedKeys();
    QCOMPARE(session->sessionTimeout(), 3600);
    QVERIFY(!QFile::exists(fx.path() + QStringLiteral("/pcd.kor")));
    QVERIFY(!QFile::exists(fx.path() + QStringLiteral("/pcc.kor")));

    // What the account stores is the default, sealed.
    const QByteArray stored = fx.scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains("3600"));
    KorvoSession::closeActiveSession();
    QVERIFY(fx.openDatabase());
    QCOMPARE(fx.loginCached()->sessionTimeout(), 3600);
}

void tst_KorvoAccountLegacyKeys::otherTimeoutsStay_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("timeout");
    QTest::newRow("ordinary time-out") << true << 1234;
    QTest::newRow("no session") << false << 0;
}

void tst_KorvoAccountLegacyKeys::otherTimeoutsStay()
{
    QFETCH(bool, signedIn);
    QFETCH(int, timeout);
    SessionTestFixture fx;
    KorvoSession *session = signedIn ? fx.loginCached() : nullptr;
    if (session)
        QCOMPARE(session->setSessionTimeout(timeout), 1);
    const QByteArray before = fx.scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray();
    fx.writeFile(QStringLiteral("pcd.kor"), "legacy");

    KorvoAccount::clearLegacyCachedKeys();
    QCOMPARE(fx.scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray(), before);
    if (session)
        QCOMPARE(session->sessionTimeout(), timeout);
    QVERIFY(!QFile::exists(fx.path() + QStringLiteral("/pcd.kor")));
}

QTEST_GUILESS_MAIN(tst_KorvoAccountLegacyKeys)
#include "tst_KorvoAccountLegacyKeys.moc"
