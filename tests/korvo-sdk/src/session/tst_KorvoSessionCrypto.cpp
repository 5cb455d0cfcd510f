#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "ConvoBackup.pb.h"
#include "MessageBody.pb.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionHooks.h"

#include <QScopeGuard>
#include <QTest>

using namespace KorvoCore;

namespace {

// Two one-to-one conversations and rooms of 3 and 5 active members.
class BackupHooks : public KorvoSessionHooks
{
public:
    qint64 stamp = 0;
    bool backupConvos(ConvoBackup *backup, int, int, qint64 version) override
    {
        stamp = version;
        backup->add_convos()->set_vgroupid("alice");
        backup->add_convos()->set_vgroupid("bob");
        for (int members : {3, 5}) {
            auto *room = backup->add_rooms();
            for (int i = 0; i < members; ++i)
                room->mutable_state()->add_activemembers();
        }
        return true;
    }
};

} // namespace

class tst_KorvoSessionCrypto : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionEncryptionCodes_data();
    void sessionEncryptionCodes();
    void gcmKnownAnswer();
    void textEncoding();
    void numbers();
    void backupCountsAndRoundTrip();
    void provisionData_data();
    void provisionData();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
    KorvoSession *m_session = nullptr;
};

void tst_KorvoSessionCrypto::init()
{
    m_fx = std::make_unique<SessionTestFixture>();
    m_session = m_fx->loginCached();
    QCOMPARE(m_session->status(), 1);
}

void tst_KorvoSessionCrypto::cleanup()
{
    m_fx.reset();
}

void tst_KorvoSessionCrypto::sessionEncryptionCodes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<bool>("refreshKey");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("warning");

    const QByteArray plain("hello");
    QTest::newRow("encode") << "" << false << false << plain << 0 << "";
    QTest::newRow("no session") << "nosession" << false << false << plain << 3
                                << "activeSessionEncodeDataGCM error: no session";
    QTest::newRow("no data") << "" << true << false << QByteArray() << 2
                             << "activeSessionDecodeDataGCM error: missing data";
    QTest::newRow("after close") << "closed" << false << false << plain << 1
                                 << "activeSessionEncodeDataGCM error: no refresh key";
    QTest::newRow("refresh key is no cipher key") << "" << false << true << plain << 4 << "";
    QTest::newRow("decode under another key") << "foreign" << true << false << QByteArray() << 4 << "";
    QTest::newRow("decode altered data") << "altered" << true << false << QByteArray() << 4 << "";
}

void tst_KorvoSessionCrypto::sessionEncryptionCodes()
{
    QFETCH(QString, setup);
    QFETCH(bool, decode);
    QFETCH(bool, refreshKey);
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(QString, warning);

    const KorvoSession *session = m_session;
    if (setup == "nosession")
        session = nullptr;
    if (setup == "closed")
        KorvoSession::detachActiveSession();
    if (setup == "foreign")
        data = cipherKeyEncrypt("hello", generateCipherKey());
    if (setup == "altered") {
        QCOMPARE(activeSessionEncodeDataGCM(session, "hello", data, false), 0);
        data[data.size() - 1] = char(data.at(data.size() - 1) ^ 1);
    }

    LogCapture log;
    QByteArray out("stale");
    const int result = decode ? activeSessionDecodeDataGCM(session, data, out, refreshKey)
                              : activeSessionEncodeDataGCM(session, data, out, refreshKey);
    QCOMPARE(result, code);
    if (!warning.isEmpty())
        QVERIFY(log.contains(warning));
    if (code == 0) {
        QByteArray back;
        QCOMPARE(activeSessionDecodeDataGCM(session, out, back, false), 0);
        QCOMPARE(back, data);
    } else if (code == 4) {
        QVERIFY(out.isEmpty());
    }
}

void tst_KorvoSessionCrypto::gcmKnownAnswer()
{
    // AES-256-GCM, zero key, zero 96-bit IV, one zero block (GCM test case 14).
    KorvoSessionState::setActiveSessionKey(QByteArray(33, '\0'));
    const QByteArray sealed = QByteArray(1, '\0') + QByteArray(12, '\0')
                              + QByteArray::fromHex("d0d1c8a799996bf0265b98b5d48ab919")
                              + QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18");
    QByteArray out;
    QCOMPARE(activeSessionDecodeDataGCM(m_session, sealed, out, false), 0);
    QCOMPARE(out, QByteArray(16, '\0'));
}

void tst_KorvoSessionCrypto::textEncoding()
{
    QString out = QStringLiteral("stale");
    QCOMPARE(activeSessionEncodeTextGCM(m_session, QString(), out, false), 2);
    QVERIFY(out.isEmpty());

    const QString text = QStringLiteral("Grüße, 東京");
    QCOMPARE(activeSessionEncodeTextGCM(m_session, text, out, false), 0);
    QByteArray plain;
    QCOMPARE(activeSessionDecodeDataGCM(m_session, QByteArray::fromBase64(out.toLatin1()), plain, false), 0);
    QCOMPARE(QString::fromUtf8(plain), text);
}

void tst_KorvoSessionCrypto::numbers()
{
    int ok = 0;
    const QByteArray sealed = activeSessionEncryptNumber(-1000000, &ok);
    QCOMPARE(ok, 1);
    QVERIFY(!sealed.contains("1000000"));
    ok = 0;
    QCOMPARE(activeSessionDecryptNumber(sealed, 7, &ok), -1000000);
    QCOMPARE(ok, 1);

    ok = 5;
    QCOMPARE(activeSessionDecryptNumber(QByteArray(), 3600, &ok), 3600);
    QCOMPARE(ok, 5);
    QCOMPARE(activeSessionDecryptNumber("garbage", 86400, &ok), 86400);
    QCOMPARE(ok, 5);
    const QByteArray text = ctxEncryptLocalString(KorvoSessionState::activeCryptoContext().get(), "12a");
    QCOMPARE(activeSessionDecryptNumber(text, 9, &ok), 9);
}

void tst_KorvoSessionCrypto::backupCountsAndRoundTrip()
{
    BackupHooks hooks;
    KorvoSession::setHooks(&hooks);
    // The hooks live on this stack: the session must not keep them past the test.
    const auto dropHooks = qScopeGuard([] { KorvoSession::setHooks(nullptr); });
    ConvoBackupCounts counts;
    const QByteArray sealed = serializeConvoBackup(1700000000, m_session, &counts);
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(hooks.stamp, 1700000000);
    QCOMPARE(counts.conversationCount, 4);
    QCOMPARE(counts.memberCounts, (QList<int>{3, 5}));
    QCOMPARE(counts.totalMemberCount, 12);
    QCOMPARE(counts.size, sealed.size());

    // Sealed under the remote storage key: a fresh context of the same
    // account (or another device of it) opens it.
    ConvoBackup back;
    QVERIFY(parseConvoBackup(sealed, m_session, back));
    QCOMPARE(back.convos_size(), 2);
    QCOMPARE(back.rooms(1).state().activemembers_size(), 5);
    QVERIFY(!parseConvoBackup(cipherKeyEncrypt("x", generateCipherKey()), m_session, back));

    LogCapture log;
    KorvoSession::detachActiveSession();
    QVERIFY(serializeConvoBackup(1, m_session, nullptr).isEmpty());
    QVERIFY(log.contains("SERIALIZE CONVO BACKUP: Aborting, crypto context torn down (session closing)."));
    QVERIFY(!parseConvoBackup(sealed, m_session, back));
    QVERIFY(log.contains("PARSE CONVO BACKUP: Aborting, crypto context torn down (session closing)."));
    QVERIFY(serializeConvoBackup(1, nullptr, nullptr).isEmpty());
}

void tst_KorvoSessionCrypto::provisionData_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");

    const QByteArray key = generateCipherKey();
    const QString keyText = QString::fromLatin1(key.toBase64());
    const QByteArray json = QStringLiteral("{\"name\":\"Zoë 東京\",\"n\":3}").toUtf8();
    QTest::newRow("status 0") << QByteArray("0") << keyText << 0 << "" << "";
    QTest::newRow("status 12") << QByteArray("12") << keyText << 12 << "" << "";
    QTest::newRow("short non-number") << QByteArray("ab") << keyText << 0 << "" << "";
    QTest::newRow("sealed JSON keeps non-ASCII text")
        << cipherKeyEncrypt(json, key) << keyText << -99 << "Zoë 東京" << "";
    QTest::newRow("no key") << cipherKeyEncrypt(json, key) << QString() << -99 << ""
                            << "Unable to decrypt out of user provision data: invalid key";
    QTest::newRow("other key") << cipherKeyEncrypt(json, generateCipherKey()) << keyText << -99 << ""
                               << "";
}

void tst_KorvoSessionCrypto::provisionData()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, keyText);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(QString, warning);

    LogCapture log;
    int got = -99;
    const QVariantMap map = decryptProvisionData(response, keyText, got);
    QCOMPARE(got, status);
    QCOMPARE(map.value("name").toString(), name);
    if (!name.isEmpty())
        QCOMPARE(map.value("n").toInt(), 3);
    if (!warning.isEmpty())
        QVERIFY(log.contains(warning));
}

QTEST_GUILESS_MAIN(tst_KorvoSessionCrypto)
#include "tst_KorvoSessionCrypto.moc"
