#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/PasswordKeyDerivation.h"
#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAccount.h"
#include "onboarding/KorvoCoreRegistrationECKey.h"
#include "onboarding/KorvoRegistrationCommit.h"
#include "onboarding/KorvoRegistrationCtx.h"
#include "onboarding/KorvoRegistrationRecord.h"
#include "session/KorvoKeyPair.h"
#include "support/LogCapture.h"
#include "transport/KorvoServerAPI.h"
#include "RegistrationTestFacts.h"
#include "crypto_ctx_test_util.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using KorvoCore::KorvoRegistrationCommit;
using KorvoCore::KorvoRegistrationCtx;

namespace {

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("correct horse");
const QString kDevice = QStringLiteral("device-identifier-one");
const QString kOtherDevice = QStringLiteral("device-identifier-two");

struct Options
{
    bool newAccount = true;
    bool existing = false;
    bool rekey = false;
    QString transactionId = QStringLiteral("UNUSED");
    QString atoCode;
    bool changePassword = false;
    QString password = kPassword;
    QString device = kDevice;
};

QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

QJsonObject plainJson(const KorvoRegistrationCommit *result)
{
    return QJsonDocument::fromJson(result->request->json).object();
}

} // namespace

class tst_KorvoRegistrationCtx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void registrationKeys_data();
    void registrationKeys();
    void fixedValues();
    void registerCheckReply_data();
    void registerCheckReply();
    void wrongPasswordStopsCommit();
    void secondDeviceRestoresTheAccount();
    void commitPreparesRowsUnsaved();
    void userNameAndPasswordRules();
    void serverReadsWhatWasSent();
    void logsHoldNoSecrets();

private:
    std::unique_ptr<KorvoRegistrationCtx> makeCtx(const Options &options);
    QJsonObject sourceReply() const;

    RegistrationTestFacts m_facts;
    QTemporaryDir m_data;
    std::unique_ptr<LogCapture> m_log;
    // An account made once by the new-account rule, for the restore cases.
    std::unique_ptr<KorvoRegistrationCtx> m_source;
    QStringList m_secrets;
};

std::unique_ptr<KorvoRegistrationCtx> tst_KorvoRegistrationCtx::makeCtx(const Options &o)
{
    auto ctx = std::make_unique<KorvoRegistrationCtx>(o.device, o.newAccount, QByteArray(), o.existing,
                                                      o.rekey, false, QStringLiteral("e-user"),
                                                      o.transactionId, QStringLiteral("challenge-1"),
                                                      &m_facts);
    if (!ctx->setUserName(kUser) || !ctx->setPassword(o.password))
        return nullptr;
    int status = 0;
    ctx->setRegistrationDetails(status, ctx->userName(), o.password, QStringLiteral("Windows"),
                                QStringLiteral("Desktop test"), o.atoCode, o.changePassword);
    return status == 1 ? std::move(ctx) : nullptr;
}

QJsonObject tst_KorvoRegistrationCtx::sourceReply() const
{
    const auto &reg = m_source->registration();
    return QJsonObject{{"blobw", QString::fromLatin1(reg.blobw.toBase64())},
                       {"blobt", QString::fromLatin1(reg.blobt.toBase64())},
                       {"blobr", QString::fromLatin1(QByteArray("kept").toBase64())},
                       {"is_ato_enabled", false}};
}

void tst_KorvoRegistrationCtx::initTestCase()
{
    m_log = std::make_unique<LogCapture>();
    QVERIFY(m_data.isValid());
    KorvoCore::KorvoServerAPI::resetServerKeysForTest();
    KorvoCore::KorvoServerAPI::setClientEdition(2, false); // take the configured keys
    QFile pem(QStringLiteral(KORVO_TESTNET_KEYS "/server_key_1.pub.pem"));
    QVERIFY(pem.open(QIODevice::ReadOnly));
    KorvoCore::KorvoServerAPI::setServerKeys({QString::fromLatin1(pem.readAll())});

    m_source = makeCtx(Options());
    QVERIFY(m_source);
    int status = -9;
    m_source->applyRegisterCheckReply(status, QJsonObject{{"is_ato_enabled", false}});
    QCOMPARE(status, 0);
    const auto *account = m_source->registration().account.get();
    QVERIFY(account && account->context);
    const auto &chain = *account->context->identityChain;
    m_secrets << kPassword << kDevice << kOtherDevice
              << QString::fromLatin1(chain.rootKeyPair->privateKey.toHex())
              << QString::fromLatin1(chain.rootKeyPair->privateKey.toBase64())
              << QString::fromLatin1(chain.nodeKeyPair->privateKey.toHex())
              << QString::fromLatin1(chain.nodeKeyPair->privateKey.toBase64());
}

void tst_KorvoRegistrationCtx::init()
{
    KorvoDBAdapter::setDataDirectory(m_data.path());
    QFile::remove(KorvoDBAdapter::dbFilePath());
    m_facts = RegistrationTestFacts();
}

void tst_KorvoRegistrationCtx::cleanupTestCase()
{
    m_source.reset();
    m_log.reset();
}

void tst_KorvoRegistrationCtx::registrationKeys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("keys");

    const QStringList common{"uname", "devid1", "devid2", "appid", "type", "refresh_key", "descr",
                             "descr_s", "e_username", "challenge", "platform", "product", "blobr",
                             "ecckey"};
    const QStringList keys{"blobs", "blobw", "blobf", "blobe"};
    QTest::newRow("new account") << "new" << common + keys + QStringList{"blobt", "sync_mask"};
    QTest::newRow("new account, code, password change, lower-case unused")
        << "new-extras"
        << common + keys
               + QStringList{"blobt", "sync_mask", "ato_code", "change_password", "transaction_id"};
    QTest::newRow("existing account: no blobt or sync_mask even when the reply had blobt")
        << "existing" << common + keys + QStringList{"mask_hash"};
    QTest::newRow("re-key") << "rekey" << common + keys + QStringList{"rekey", "blobt", "sync_mask"};
    QTest::newRow("committed before any reply: no keys but an empty ecckey")
        << "no-reply" << common;
}

void tst_KorvoRegistrationCtx::registrationKeys()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, keys);

    Options options;
    QJsonObject reply{{"is_ato_enabled", false}};
    if (kind == "new-extras") {
        options.atoCode = QStringLiteral("123456");
        options.changePassword = true;
        options.transactionId = QStringLiteral("unused");
    } else if (kind == "existing") {
        options.newAccount = false;
        options.existing = true;
        options.device = kOtherDevice;
        reply = sourceReply();
    } else if (kind == "rekey") {
        options.newAccount = false;
        options.rekey = true;
    }
    auto ctx = makeCtx(options);
    QVERIFY(ctx);
    if (kind == "existing") {
        QVERIFY(ctx->setPasswordKeyParameters(m_source->registration().blobt));
        m_secrets << QString::fromLatin1(ctx->maskHash().toHex());
    }
    if (kind != "no-reply") {
        int status = -9;
        ctx->applyRegisterCheckReply(status, reply);
        QCOMPARE(status, 0);
    }
    KorvoRegistrationCommit *result = ctx->commit();
    QVERIFY(result);

    const QJsonObject json = plainJson(result);
    QCOMPARE(json.keys(), sorted(keys));
    // The text on the wire is that object, compact.
    QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact), result->request->json);
    const QJsonObject ecckey = json.value("ecckey").toObject();
    QCOMPARE(sorted(ecckey.keys()), sorted({"eccid", "eccpub", "eccsig"}));
    if (kind == "no-reply") {
        QCOMPARE(ecckey.value("eccid").toInteger(-1), 0);
        QCOMPARE(ecckey.value("eccpub").toString(), QString());
        QCOMPARE(ecckey.value("eccsig").toString(), QString());
    } else {
        QCOMPARE(ecckey.value("eccid").toInteger(), 100000);
        QVERIFY(!ecckey.value("eccsig").toString().isEmpty());
    }
    if (kind == "rekey")
        QCOMPARE(json.value("rekey"), QJsonValue(1));
    if (kind == "new-extras") {
        QCOMPARE(json.value("change_password"), QJsonValue(true));
        QCOMPARE(json.value("transaction_id").toString(), QStringLiteral("unused"));
        QCOMPARE(json.value("ato_code").toString(), QStringLiteral("123456"));
    }
}

void tst_KorvoRegistrationCtx::fixedValues()
{
    m_facts.product = 42;
    auto ctx = makeCtx(Options());
    QVERIFY(ctx);
    int status = -9;
    ctx->applyRegisterCheckReply(status, QJsonObject{{"is_ato_enabled", false},
                                                     {"blobr", QStringLiteral("AAEC")}});
    const QJsonObject json = plainJson(ctx->commit());
    QCOMPARE(json.value("platform"), QJsonValue(QStringLiteral("4")));
    QCOMPARE(json.value("product"), QJsonValue(42));
    QCOMPARE(json.value("blobr").toString(), QString(667, QLatin1Char('A')) + QLatin1Char('='));
    QCOMPARE(ctx->registration().blobr, QByteArray::fromHex("000102"));
    QCOMPARE(json.value("uname").toString(), computeIdHash(kUser));
    QCOMPARE(json.value("devid1").toString(), ctx->serverCommunicationIdHex());
    QCOMPARE(json.value("descr").toString(), computeSaltedIdHash(QStringLiteral("Desktop test")));
    QCOMPARE(json.value("e_username").toString(), QStringLiteral("e-user"));
    QCOMPARE(json.value("challenge").toString(), QStringLiteral("challenge-1"));
    QCOMPARE(json.value("type").toString(), QStringLiteral("Windows"));
    const CryptoInterfaceContext *context = ctx->registration().account->context.get();
    QCOMPARE(json.value("appid").toString(), context->identityChain->nodeIdentifier);
    QCOMPARE(ctxDecryptRemoteData(context, QByteArray::fromBase64(json.value("descr_s").toString().toLatin1())),
             QByteArray("Desktop test"));
    QCOMPARE(QByteArray::fromBase64(json.value("refresh_key").toString().toLatin1()),
             ctx->commitResult()->request->refreshKey);
}

void tst_KorvoRegistrationCtx::registerCheckReply_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("atoCode");
    QTest::addColumn<bool>("changePassword");
    QTest::addColumn<bool>("databaseFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("attempts");

    const QJsonObject ato{{"is_ato_enabled", true}};
    QTest::newRow("error 5") << QJsonObject{{"error", 5}} << "" << false << false << 5 << -1;
    QTest::newRow("error 5, 2 attempts left")
        << QJsonObject{{"error", 5}, {"attempts_remaining", 2}} << "" << false << false << 5 << 2;
    QTest::newRow("error that is no number")
        << QJsonObject{{"error", "x"}} << "" << false << false << -2 << -1;
    QTest::newRow("error 0.5") << QJsonObject{{"error", 0.5}} << "" << false << false << -2 << -1;
    QTest::newRow("new device, ATO on, no code") << ato << "" << false << false << 1063 << 0;
    QTest::newRow("new device, ATO on, code 0") << ato << "0" << false << false << 1063 << 0;
    QTest::newRow("new device, ATO on, code 12") << ato << "12" << false << false << 0 << 0;
    QTest::newRow("new device, ATO on, password change") << ato << "" << true << false << 0 << 0;
    QTest::newRow("ATO off") << QJsonObject{{"is_ato_enabled", false}} << "" << false << false << 0 << 0;
    QTest::newRow("database already on this device") << ato << "" << false << true << 0 << 0;
}

void tst_KorvoRegistrationCtx::registerCheckReply()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, atoCode);
    QFETCH(bool, changePassword);
    QFETCH(bool, databaseFile);
    QFETCH(int, status);
    QFETCH(int, attempts);

    if (databaseFile) {
        QFile file(KorvoDBAdapter::dbFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Options options;
    options.atoCode = atoCode;
    options.changePassword = changePassword;
    auto ctx = makeCtx(options);
    QVERIFY(ctx);
    int result = 1;
    ctx->applyRegisterCheckReply(result, reply);
    QCOMPARE(result, status);
    QCOMPARE(ctx->status(), status);
    QCOMPARE(ctx->attemptsRemaining(), attempts);
    // An error reply makes no keys.
    QCOMPARE(bool(ctx->registration().account), !reply.contains("error"));
}

void tst_KorvoRegistrationCtx::wrongPasswordStopsCommit()
{
    Options options;
    options.newAccount = false;
    options.existing = true;
    options.device = kOtherDevice;
    options.password = QStringLiteral("wrong horse");
    auto ctx = makeCtx(options);
    QVERIFY(ctx);
    int status = 1;
    ctx->applyRegisterCheckReply(status, sourceReply());
    QCOMPARE(status, -2);
    const int before = m_log->lines().size();
    QVERIFY(!ctx->commit());
    QVERIFY(m_log->lines().mid(before).join('\n').contains("Context Creation Failed"));
    QVERIFY(ctx->passwordProtectedStorageKeys(QString()).isEmpty());
}

void tst_KorvoRegistrationCtx::secondDeviceRestoresTheAccount()
{
    Options options;
    options.newAccount = false;
    options.existing = true;
    options.device = kOtherDevice;
    auto ctx = makeCtx(options);
    QVERIFY(ctx);
    int status = 1;
    ctx->applyRegisterCheckReply(status, sourceReply());
    QCOMPARE(status, 0);

    const auto &restored = *ctx->registration().account->context->identityChain;
    const auto &original = *m_source->registration().account->context->identityChain;
    // The account's identity is the same on both devices, and it is "uname".
    QCOMPARE(restored.rootIdentifier, computeIdHash(kUser));
    QCOMPARE(restored.rootIdentifier, original.rootIdentifier);
    QCOMPARE(ctx->registration().rootPublicKey, m_source->registration().rootPublicKey);
    QVERIFY(restored.nodeIdentifier != original.nodeIdentifier);

    const QJsonObject json = plainJson(ctx->commit());
    QCOMPARE(json.value("blobs").toString(),
             QString::fromLatin1(m_source->registration().rootPublicKey.toBase64()));
    QCOMPARE(json.value("uname").toString(), restored.rootIdentifier);
    // A peer builds the sender's chain from what the server hands out:
    // "uname", "appid", "blobs", "blobf", "blobe". A packet of the restored
    // device must parse and open there, which needs the same root identifier
    // in the packet header key on both sides.
    const auto fromB64 = [&json](const char *name) {
        return QByteArray::fromBase64(json.value(QLatin1String(name)).toString().toLatin1());
    };
    ChainPtr peerView(makeIdentityChain(json.value("uname").toString(), json.value("appid").toString(),
                                        fromB64("blobs"), fromB64("blobf"), fromB64("blobe"), false));
    QVERIFY(peerView);
    const crypto_engine engine = openssl_crypto_engine();
    RootKeysPtr peerKeys(root_keys_generate(&engine));
    const Device peer = makeDevice(engine, peerKeys.get(), "peer-id-hash", "peer laptop", 7);
    PayloadPtr payload = makePayload("G0000001", "from the second device");
    ArrayPtr nodes = nodesOf({&peer});
    EncodeResultPtr encoded(
        crypto_packet_encode(ctx->registration().account->context->ctx, payload.get(), nodes.get()));
    QVERIFY(encoded);
    BufferPtr wire(packet_serialize(encoded->packet));
    ParsedPtr parsed(crypto_ctx_parse_packet(peer.ctx.get(), wire.get(), peerView.get()));
    QVERIFY(parsed);
    QCOMPARE(parsed->parse_result->err, int32_t(PACKET_OK));
    QCOMPARE(parsed->parse_result->signature_status, int32_t(PACKET_SIGNATURE_VALID));
    DecodeResultPtr decoded(crypto_packet_decode(peer.ctx.get(), parsed.get(), peer.ephemeral->ec_key));
    QVERIFY(decoded);
    QCOMPARE(decoded->err, int32_t(PACKET_OK));
    QCOMPARE(toBytes(decoded->payload->body), QByteArray("from the second device"));

    // The storage keys follow the account, so data sealed on one device
    // opens on the other.
    const QByteArray sealed = ctxEncryptRemoteData(m_source->registration().account->context.get(),
                                                   QByteArray("shared"));
    QCOMPARE(ctxDecryptRemoteData(ctx->registration().account->context.get(), sealed),
             QByteArray("shared"));
}

void tst_KorvoRegistrationCtx::commitPreparesRowsUnsaved()
{
    Options options;
    options.newAccount = false;
    options.existing = true;
    options.device = kOtherDevice;
    auto ctx = makeCtx(options);
    QVERIFY(ctx);
    int status = 1;
    ctx->applyRegisterCheckReply(status, sourceReply());
    KorvoRegistrationCommit *first = ctx->commit();
    QVERIFY(first);
    const QByteArray firstKey = first->request->refreshKey;

    KorvoRegistrationCommit *result = ctx->commit();
    QVERIFY(result);
    QVERIFY(result->request->refreshKey != firstKey);
    const CryptoInterfaceContext *context = ctx->registration().account->context.get();
    const KorvoCore::KorvoAccount &account = *result->account;
    QVERIFY(account.lastAPID >= 100000 && account.lastAPID <= 999999);
    QCOMPARE(ctxDecryptLocalString(account.userName, context), kUser);
    QCOMPARE(ctxDecryptLocalString(account.appID, context), context->identityChain->nodeIdentifier);
    QCOMPARE(account.refreshKey, result->request->refreshKey);
    QVERIFY(!account.isNewUser);
    QVERIFY(account.wasSynced);
    QCOMPARE(account.id, -1);
    QCOMPARE(result->keyPair->identifier, 100000);
    QVERIFY(result->keyPair->fallback);
    QCOMPARE(result->request->fallbackKey->eccid, 100000);
    QVERIFY(!QFile::exists(KorvoDBAdapter::dbFilePath()));
    // The password-protected storage keys open with that password only.
    QVERIFY(!ctx->passwordProtectedStorageKeys(kPassword).isEmpty());
}

void tst_KorvoRegistrationCtx::userNameAndPasswordRules()
{
    KorvoRegistrationCtx noFacts(kDevice, true, {}, false, false, false, {}, {}, {});
    QVERIFY(!noFacts.setUserName(kUser));

    KorvoRegistrationCtx ctx(kDevice, true, {}, false, false, false, {}, {}, {}, &m_facts);
    QVERIFY(ctx.setUserName(QStringLiteral("ALICE")));
    QCOMPARE(ctx.userName(), kUser);
    QVERIFY(!ctx.setUserName(QStringLiteral("al")));
    m_facts.emailMode = true;
    QVERIFY(!ctx.setUserName(kUser));
    QVERIFY(ctx.setUserName(QStringLiteral("Alice@Example.com")));
    QCOMPARE(ctx.userName(), QStringLiteral("alice@example.com"));
    const QStringList critical = m_log->lines(QtCriticalMsg);
    QVERIFY(critical.last().endsWith(", emailAsUserIdMode = true"));
    QVERIFY(critical.last().contains("Username = <redacted>"));

    QVERIFY(!ctx.setPassword(QStringLiteral("abc")));
    QVERIFY(ctx.setPassword(QStringLiteral("abcd")));
    int status = 1;
    ctx.setRegistrationDetails(status, ctx.userName(), QString(), QStringLiteral("Windows"),
                               QStringLiteral("d"), {}, false);
    QCOMPARE(status, -1);
}

// The server side, checked by an independent reading in Python with the test
// network's private key.
void tst_KorvoRegistrationCtx::serverReadsWhatWasSent()
{
    auto ctx = makeCtx(Options());
    QVERIFY(ctx);
    int status = 1;
    ctx->applyRegisterCheckReply(status, QJsonObject{{"is_ato_enabled", false}});
    KorvoRegistrationCommit *result = ctx->commit();
    QVERIFY(result);
    const auto &reg = ctx->registration();
    QByteArray syncKey = deriveKeyFromPassword(kPassword, reg.userNameHash, reg.blobt).left(32);
    QCOMPARE(syncKey.size(), 32);
    m_secrets << QString::fromLatin1(syncKey.toHex()) << QString::fromLatin1(syncKey.toBase64())
              << QString::fromLatin1(result->request->key)
              << QString::fromLatin1(result->request->refreshKey.toBase64());

    QTemporaryDir dir;
    auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write("json_secure", result->request->jsonSecure));
    QVERIFY(write("json_id", result->request->jsonId.toUtf8()));
    QVERIFY(write("plain.json", result->request->json));
    QVERIFY(write("sync_key.hex", syncKey.toHex()));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(REGISTRATION_CHECK_SCRIPT),
                  QStringLiteral(KORVO_TESTNET_KEYS "/server_key_1.pem"), dir.path()});
    QVERIFY(python.waitForFinished(60000));
    const QByteArray output = python.readAllStandardOutput() + python.readAllStandardError();
    QVERIFY2(python.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("registration checked"), output.constData());
}

void tst_KorvoRegistrationCtx::logsHoldNoSecrets()
{
    const QString all = m_log->lines().join('\n');
    QVERIFY(!all.isEmpty());
    for (const QString &secret : std::as_const(m_secrets))
        QVERIFY2(!all.contains(secret), qPrintable(secret.left(12)));
}

QTEST_GUILESS_MAIN(tst_KorvoRegistrationCtx)
#include "tst_KorvoRegistrationCtx.moc"
