#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoRotateKeyBatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

qint64 storedLastId()
{
    return SessionTestFixture::scalar("SELECT lastAPID FROM Korvo_Account").toLongLong();
}

int keyRows()
{
    return SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair").toInt();
}

} // namespace

class tst_KorvoRotateKeyBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void batchTakesTheNextIdentifiers_data();
    void batchTakesTheNextIdentifiers();
    void serverAcceptsEverySignature();
    void failedBuildLeavesNothing();
    void closingSessionAborts();
    void zeroKeysRefused();
    void replies_data();
    void replies();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
    KorvoSession *m_session = nullptr;
};

void tst_KorvoRotateKeyBatch::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_fx = std::make_unique<SessionTestFixture>();
    m_session = m_fx->loginCached();
    QCOMPARE(m_session->status(), 1);
    m_session->account()->setLastKeyPairId(41);
    QVERIFY(m_session->account()->save());
}

void tst_KorvoRotateKeyBatch::cleanup()
{
    m_fx.reset();
}

void tst_KorvoRotateKeyBatch::batchTakesTheNextIdentifiers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("fallback");
    QTest::newRow("three ordinary") << 3 << false;
    QTest::newRow("two with a fallback") << 2 << true;
}

void tst_KorvoRotateKeyBatch::batchTakesTheNextIdentifiers()
{
    QFETCH(int, count);
    QFETCH(bool, fallback);
    KorvoRotateKeyBatch batch(count, fallback);
    QVERIFY(batch.checkPreconditions());
    QVERIFY(batch.buildRequestJson());

    QList<qint32> expected;
    for (int i = 0; i < count; ++i)
        expected << 42 + i;
    QCOMPARE(batch.identifiers(), expected);
    QCOMPARE(storedLastId(), qint64(41 + count));
    QCOMPARE(m_session->account()->lastKeyPairId(), qint64(41 + count));

    const QJsonObject json = batch.requestJson();
    QCOMPARE(json.value("fallback").toInt(-1), fallback ? 1 : 0);
    QVERIFY(json.value("fallback").isDouble());
    const QJsonArray keys = json.value("keys").toArray();
    QCOMPARE(keys.size(), count);
    const auto context = KorvoSessionState::activeCryptoContext();
    for (int i = 0; i < count; ++i) {
        const QJsonObject key = keys.at(i).toObject();
        QCOMPARE(key.value("eccid").toInteger(), 42 + i);
        KorvoKeyPair stored(42 + i);
        QCOMPARE(stored.fallback, fallback && i == 0);
        QCOMPARE(stored.expireTime, 0);
        QCOMPARE(QByteArray::fromBase64(key.value("eccpub").toString().toLatin1()), stored.publicKey);
        // The private half is stored sealed and opens to a DER key.
        const QByteArray der = ctxDecryptLocalData(stored.privateKey, context.get());
        QVERIFY(der.size() > 100);
        QVERIFY(!stored.privateKey.contains(der.mid(10, 20)));
    }
}

void tst_KorvoRotateKeyBatch::serverAcceptsEverySignature()
{
    KorvoRotateKeyBatch batch(20, true);
    QVERIFY(batch.buildRequestJson());
    QJsonObject request{{"node", QString::fromLatin1(m_fx->nodePublicKey.toBase64())},
                        {"keys", batch.requestJson().value("keys")}};

    QProcess python;
    python.start("/usr/bin/python3", {QFINDTESTDATA("verify_eccsig.py")});
    QVERIFY(python.waitForStarted());
    python.write(QJsonDocument(request).toJson());
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    const QByteArray out = python.readAllStandardOutput();
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QCOMPARE(out.trimmed(), QByteArray("checked 20"));

    // A key signed by another device's node key is refused.
    QJsonArray keys = batch.requestJson().value("keys").toArray();
    QJsonObject first = keys.at(0).toObject();
    first["eccpub"] = keys.at(1).toObject().value("eccpub");
    keys[0] = first;
    request["keys"] = keys;
    QProcess again;
    again.start("/usr/bin/python3", {QFINDTESTDATA("verify_eccsig.py")});
    again.write(QJsonDocument(request).toJson());
    again.closeWriteChannel();
    QVERIFY(again.waitForFinished(60000));
    QVERIFY(again.readAllStandardOutput().startsWith("42\n"));
}

void tst_KorvoRotateKeyBatch::failedBuildLeavesNothing()
{
    // The database refuses the third key of the batch.
    QVERIFY(SessionTestFixture::exec(
        "CREATE TRIGGER refuse_44 BEFORE INSERT ON Korvo_KeyPair WHEN NEW.identifier = 44 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    LogCapture log;
    KorvoRotateKeyBatch batch(5, true);
    QVERIFY(!batch.buildRequestJson());
    QVERIFY(!batch.uploadOk());
    QVERIFY(log.contains("Rotate Keys:: Failed to save to db keys."));
    QCOMPARE(keyRows(), 0);
    QCOMPARE(storedLastId(), qint64(41));
    QCOMPARE(m_session->account()->lastKeyPairId(), qint64(41));
    QVERIFY(batch.identifiers().isEmpty());

    // The rebuild starts from the same identifier and stores each key once.
    QVERIFY(SessionTestFixture::exec("DROP TRIGGER refuse_44"));
    KorvoRotateKeyBatch rebuilt(5, true);
    QVERIFY(rebuilt.buildRequestJson());
    QCOMPARE(rebuilt.identifiers(), (QList<qint32>{42, 43, 44, 45, 46}));
    QCOMPARE(keyRows(), 5);
    QCOMPARE(KorvoKeyPair::getKeyPairsWithID(44).size(), 1);
    QCOMPARE(storedLastId(), qint64(46));

    QSignalSpy done(&batch, &KorvoRotateKeyBatch::signalRequestCompleted);
    batch.fail(-1, -100, QString());
    QCOMPARE(done.count(), 1);
    QCOMPARE(batch.errorText(), QStringLiteral("Error saving keypairs (see logs), aborting key upload."));
}

void tst_KorvoRotateKeyBatch::closingSessionAborts()
{
    KorvoSession::detachActiveSession();
    LogCapture log;
    KorvoRotateKeyBatch batch(3, false);
    QVERIFY(!batch.buildRequestJson());
    QVERIFY(log.contains("ROTATE KEYS: Aborting, crypto context torn down (session closing)."));
    QCOMPARE(keyRows(), 0);
}

void tst_KorvoRotateKeyBatch::zeroKeysRefused()
{
    KorvoRotateKeyBatch batch(0, false);
    QVERIFY(!batch.checkPreconditions());
    QCOMPARE(batch.resultCode(), -1);
    QCOMPARE(batch.errorText(), QStringLiteral("ZERO keys to upload"));
}

void tst_KorvoRotateKeyBatch::replies_data()
{
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("apiStatus");

    QTest::newRow("0 accepts") << 1 << QByteArray("0") << true << 0;
    QTest::newRow("0 with a line feed") << 1 << QByteArray("0\n") << true << 0;
    QTest::newRow("server refusal") << 1 << QByteArray("17") << false << 17;
    QTest::newRow("empty reply") << 1 << QByteArray() << false << -2;
    QTest::newRow("not a number") << 1 << QByteArray("abc") << false << -2;
    QTest::newRow("number then text") << 1 << QByteArray("0 ok") << false << -2;
    QTest::newRow("transport failure") << -1 << QByteArray("0") << false << 0;
}

void tst_KorvoRotateKeyBatch::replies()
{
    QFETCH(int, resultCode);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeded);
    QFETCH(int, apiStatus);

    KorvoRotateKeyBatch batch(1, false);
    QSignalSpy done(&batch, &KorvoRotateKeyBatch::signalRequestCompleted);
    batch.processResponse(resultCode, body);
    batch.processResponse(resultCode, body); // completes once
    QCOMPARE(done.count(), 1);
    QCOMPARE(batch.succeeded(), succeeded);
    QCOMPARE(batch.apiStatus(), apiStatus);
}

QTEST_GUILESS_MAIN(tst_KorvoRotateKeyBatch)
#include "tst_KorvoRotateKeyBatch.moc"
