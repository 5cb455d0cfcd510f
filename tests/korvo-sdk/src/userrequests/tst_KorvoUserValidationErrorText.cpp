// The member error text shown after a room's members were validated, and
// the small operations on one result.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"
#include "userrequests/KorvoUserValidateSearch.h"
#include "userrequests/KorvoUserValidationErrorText.h"

#include <QtTest>

#include "crypto_buffer.h"
#include "identity.h"
#include "node.h"

using namespace KorvoCore;

class tst_KorvoUserValidationErrorText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorText_data();
    void errorText();
    void markingEccIdentities();

private:
    KorvoUser *user(const QString &userId);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_session;
};

void tst_KorvoUserValidationErrorText::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_session = std::make_unique<FakeUserSession>();
}

void tst_KorvoUserValidationErrorText::cleanup()
{
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    m_session.reset();
    m_db.reset();
}

KorvoUser *tst_KorvoUserValidationErrorText::user(const QString &userId)
{
    return KorvoUser::userForUserId(userId, m_session.get());
}

void tst_KorvoUserValidationErrorText::errorText_data()
{
    const QString upgrade = QStringLiteral(
        "The following users need to upgrade their Korvo Me app for you to communicate with them:\n");
    const QString failed = QStringLiteral("Error verifying the following users:\n");
    const QString noPermission = QStringLiteral(
        "You don't have permission to communicate with the external member or the account doesn't exist. Contact "
        "your Korvo administrator for more information.");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all passed") << QList<int>{0, 0} << QString();
    QTest::newRow("two upgrades and a failure")
        << QList<int>{51, 51, 13} << upgrade + "u0@example.test\nu1@example.test\n" + failed + "u2@example.test\n";
    QTest::newRow("failures only") << QList<int>{0, 2, 13} << failed + "u1@example.test\nu2@example.test\n";
    QTest::newRow("no permission") << QList<int>{67} << noPermission;
    QTest::newRow("no permission beside a failure") << QList<int>{67, 13} << failed + "u1@example.test\n";
}

void tst_KorvoUserValidationErrorText::errorText()
{
    QFETCH(QList<int>, codes);
    QFETCH(QString, expected);
    KorvoUserValidateSearch context(nullptr, QStringLiteral("anyone"));
    for (int i = 0; i < codes.size(); ++i) {
        KorvoUserValidationResult result;
        result.user = user(QStringLiteral("u%1@example.test").arg(i));
        QVERIFY(result.user);
        result.apiErrorCode = codes.at(i);
        context.validationResults.append(result);
    }
    QCOMPARE(userValidationErrorText(&context), expected);
    QCOMPARE(userValidationErrorText(nullptr), QString());
}

void tst_KorvoUserValidationErrorText::markingEccIdentities()
{
    KorvoUserValidationResult result;
    result.addEccIdentity(nullptr);
    QVERIFY(result.eccIdentities.isEmpty());
    const QByteArray id = QByteArray::fromHex("0a0b0c");
    crypto_buffer *devId = crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(id.constData()), 3);
    // A node needs a chain: this device's own will do for the bookkeeping.
    identity_chain *chain = identity_chain_copy(m_session->cryptoContext()->ctx->id_chain);
    node *made = chain ? node_create(devId, chain, nullptr) : nullptr;
    QVERIFY(made);
    result.addEccIdentity(made);
    QCOMPARE(result.eccIdentities.size(), 1);
    QCOMPARE(result.eccIdentities.first().id, QString("0a0b0c"));
    for (int index : {-1, 1, 5})
        result.markEccIdentityUsed(index);
    QCOMPARE(result.eccIdentities.first().mark, 0);
    result.markEccIdentityUsed(0);
    QCOMPARE(result.eccIdentities.first().mark, 1);
    const KorvoUserValidationResult copy = result;
    result.releaseEccIdentities();
    QVERIFY(result.eccIdentities.isEmpty());
    QCOMPARE(copy.eccIdentities.first().eccNode.use_count(), 1);
}

QTEST_MAIN(tst_KorvoUserValidationErrorText)
#include "tst_KorvoUserValidationErrorText.moc"
