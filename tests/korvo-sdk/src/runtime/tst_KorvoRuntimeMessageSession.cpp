// The runtime's message session over the signed-in session: installed while
// a session lasts and taken away by its close, and the key through which a
// packet sealed for the signed-in device opens when the switchboard hands it
// to the commit worker. The packet is written by the crypto library's
// independent Python reference encoder.
#include "../messageservice/WorkerHandOff.h"
#include "../messaging/ConvoTestSupport.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoKeyObjects.h"
#include "formats/MessageBodyCodec.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "dbservice/KorvoDatabaseContextHost.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntimeDatabaseService.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "runtime/KorvoRuntimeSessionHooks.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoRotateKeyBatch.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoInboxArrival.h"
#include "userrequests/KorvoUserValidationBase.h"

#include "crypto_ctx.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

namespace {

QString hexOf(const crypto_buffer *buffer)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(buffer->bytes), int(buffer->length)).toHex());
}

// The runtime's own hooks, noting what messages see while the services are
// logged out, before the session object goes.
class WatchingHooks : public KorvoRuntimeSessionHooks
{
public:
    void logoutBackServices(KorvoSession *session) override
    {
        installedDuringClose = KorvoConvo::messageSession();
        contextDuringClose = KorvoRuntimeMessageSession::instance().cryptoContext();
        contextAliveDuringClose = !watched.expired();
        KorvoRuntimeSessionHooks::logoutBackServices(session);
    }

    std::weak_ptr<const CryptoInterfaceContext> watched;
    const KorvoMessageSession *installedDuringClose = reinterpret_cast<const KorvoMessageSession *>(1);
    const CryptoInterfaceContext *contextDuringClose = reinterpret_cast<const CryptoInterfaceContext *>(1);
    bool contextAliveDuringClose = false;
};

} // namespace

class tst_KorvoRuntimeMessageSession : public QObject
{
    Q_OBJECT

private slots:
    void installedWhileTheSessionLasts();
    void receivedPacketOpensWithTheSignedInKeys();
    void storedUsersLoadWithTheSignedInSession();
    void contactManagerReadsUsersWithTheSignedInSession();

private:
    QJsonObject ownRecipient(const CryptoInterfaceContext *context, qint32 keyId, const QByteArray &pub) const;
    QJsonObject makePackets(const QJsonObject &request);
};

// Before a sign-in nothing is installed; the session's start installs it
// with the session's crypto context and a user session for the user
// requests; the close takes both away before the services log out, keeps
// the context for a worker still holding it until they have, and lets it
// go with the session.
void tst_KorvoRuntimeMessageSession::installedWhileTheSessionLasts()
{
    KorvoRuntimeMessageSession &messages = KorvoRuntimeMessageSession::instance();
    QVERIFY(!messages.open());
    QCOMPARE(KorvoConvo::messageSession(), nullptr);
    QCOMPARE(messages.cryptoContext(), nullptr);

    CryptoInterfaceDevInfo device(QStringLiteral("device-1"), QByteArray(64, '\x2a'));
    CryptoInterfaceContextGen gen(device, computeIdHash(QStringLiteral("alice@example.com")));
    QVERIFY(gen.context);
    std::shared_ptr<const CryptoInterfaceContext> context(std::move(gen.context));
    WatchingHooks hooks;
    hooks.watched = context;
    KorvoSession::setHooks(&hooks);
    new KorvoSession(1); // owned by the process-wide state until its close
    KorvoSessionState::setActiveCryptoContext(context);
    const CryptoInterfaceContext *raw = context.get();
    context.reset();

    QVERIFY(messages.open());
    QCOMPARE(KorvoConvo::messageSession(), &messages);
    QCOMPARE(messages.cryptoContext(), raw);
    const KorvoUserSession *users = KorvoUserValidationBase::userSession();
    QVERIFY(users);
    QCOMPARE(messages.userSession(), users);
    QCOMPARE(users->cryptoContext(), raw);
    QVERIFY(!hooks.watched.expired());

    QVERIFY(KorvoSession::closeActiveSession());
    QCOMPARE(hooks.installedDuringClose, nullptr);
    QCOMPARE(hooks.contextDuringClose, nullptr);
    QVERIFY(hooks.contextAliveDuringClose);
    QCOMPARE(KorvoSessionState::activeSession(), nullptr);
    QCOMPARE(KorvoConvo::messageSession(), nullptr);
    QCOMPARE(KorvoUserValidationBase::userSession(), nullptr);
    QCOMPARE(messages.cryptoContext(), nullptr);
    QCOMPARE(messages.account(), nullptr);
    QCOMPARE(messages.keyPairAccount(), nullptr);
    QVERIFY(hooks.watched.expired());
    KorvoSession::setHooks(nullptr);
}

QJsonObject tst_KorvoRuntimeMessageSession::ownRecipient(const CryptoInterfaceContext *context, qint32 keyId,
                                                        const QByteArray &pub) const
{
    const crypto_ctx *ctx = context->ctx;
    return QJsonObject{{"rootPub", hexOf(ctx->id_chain->root->sig_key->pub_data)},
                       {"devId", hexOf(ctx->dev_info->msg_device_id)},
                       {"nodeId", hexOf(ctx->id_chain->node->identifier)},
                       {"ephemeralPub", QString::fromLatin1(pub.toHex())},
                       {"keyId", keyId}};
}

QJsonObject tst_KorvoRuntimeMessageSession::makePackets(const QJsonObject &request)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("request.json"));
    const QString out = dir.filePath(QStringLiteral("packets.json"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QJsonDocument(request).toJson());
    f.close();
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    python.setProcessEnvironment(env);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_MESSAGE_PACKETS),
                                                      QStringLiteral(KORVO_MESSAGE_PACKETS_MODULES), in, out});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAll();
        return {};
    }
    QFile g(out);
    if (!g.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(g.readAll()).object();
}

// A text from bob sealed for a key pair of the signed-in device, handed to
// the commit worker as the switchboard hands it (a record without a
// session): it opens with the installed session's keys, and its text is
// stored in the one-to-one conversation with bob.
void tst_KorvoRuntimeMessageSession::receivedPacketOpensWithTheSignedInKeys()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    const CryptoInterfaceContext *own = fx.session->cryptoContext();
    // The fixture keeps its context; the session state only shares it.
    new KorvoSession(1);
    KorvoSessionState::setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext>(own, [](auto *) {}));
    KorvoRuntimeMessageSession &messages = KorvoRuntimeMessageSession::instance();
    QVERIFY(messages.open());

    // Bob's one-to-one conversation and a key pair of this device, stored as
    // the key rotation stores it.
    const QString bobName = QStringLiteral("bob@example.com");
    KorvoUser *bob = fx.user(bobName);
    QVERIFY(bob);
    const QString convoId = KorvoConvo::computeVGroupID(fx.session.get(), {bob}, false);
    auto keyPair = ctxGenerateEphemeralKeyPair(own, 101);
    QVERIFY(keyPair);
    std::unique_ptr<KorvoKeyPair> record = convertCryptoInterfaceECCKeyPair(keyPair.get(), false, own);
    QVERIFY(record && record->save());

    MessageBody body;
    body.set_senderusername(bobName.toStdString());
    body.mutable_text()->set_text("hello from bob");
    const QJsonObject packet{{"sender", 0},
                             {"recipients", QJsonArray{ownRecipient(own, 101, keyPair->publicKey)}},
                             {"ttl", 86400},
                             {"bor", 0},
                             {"channelTag", convoId},
                             {"contentType", 1000},
                             {"body", QString::fromLatin1(MessageBodyCodec::serialize(body).toHex())}};
    QJsonObject request;
    request.insert(QStringLiteral("senders"),
                   QJsonArray{QJsonObject{{QStringLiteral("rootId"), computeIdHash(bobName)}}});
    request.insert(QStringLiteral("packets"), QJsonArray{packet});
    const QJsonObject answer = makePackets(request);
    QCOMPARE(answer.value("packets").toArray().size(), 1);
    const QJsonObject keys = answer.value("senders").toArray().at(0).toObject();

    // Bob's device as user validation leaves it.
    bob->setUserSigningKey(QByteArray::fromHex(keys.value("rootPub").toString().toLatin1()), true);
    KorvoApp::DeviceValues values;
    values.appId = keys.value("nodeId").toString();
    values.appIDSec = ctxEncryptLocalString(own, values.appId);
    values.pubKey2 = ctxEncryptLocalData(own, QByteArray::fromHex(keys.value("nodePub").toString().toLatin1()));
    values.ecSigningKeySig =
            ctxEncryptLocalData(own, QByteArray::fromHex(keys.value("nodeSignature").toString().toLatin1()));
    KorvoApp *app = KorvoApp::getKorvoApp(fx.session.get(), ctxLocalHmacHex(own, values.appId), values, bob, true);
    QVERIFY(app);

    auto runtime = std::make_unique<KorvoRuntimeMessageService>(nullptr, nullptr);
    runtime->service()->login(nullptr, false);
    QTRY_COMPARE(runtime->service()->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));

    // Sent a moment ago: its lifetime has not run out.
    const qint32 now = qint32(QDateTime::currentSecsSinceEpoch());
    auto arrival = KorvoInboxArrivalPtr::create();
    arrival->record = QSharedPointer<KorvoInbox>::create(KorvoMessage::Downloaded, false, QStringLiteral("m1"),
                                                         convoId, 1000, 0, now, 0, app->appIDHash,
                                                         bob->userIDHash, 101, nullptr, nullptr);
    arrival->record->senderUser = bob;
    arrival->record->senderApp = app;
    arrival->encryptedBody = QByteArray::fromHex(answer.value("packets").toArray().at(0).toString().toLatin1());
    arrival->newlyReceived = true;
    KorvoMessageCommitThread *worker = runtime->service()->commitWorker();
    onWorkerThread(worker, [worker, arrival] { worker->slotInboxArrived(nullptr, 0, arrival); });
    onWorkerThread(worker, [] {});
    QCoreApplication::processEvents();

    QCOMPARE(arrival->record->session, &messages);
    QCOMPARE(arrival->record->bodyText, QStringLiteral("hello from bob"));
    QVERIFY(KorvoKeyPair(101).expireTime != 0); // consumed
    QTRY_VERIFY(KorvoConvo::convoForVGroupID(convoId));
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(convoId);
    QVERIFY(convo->messageList.contains(QStringLiteral("m1")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE msgID = 'm1'"))
                     .toInt(),
             1);

    runtime.reset();
    KorvoMessage::clearLiveMessages();
    messages.close();
    messages.release();
    delete KorvoSessionState::activeSession();
    KorvoSessionState::setActiveSession(nullptr);
    KorvoSessionState::clearActiveKeys();
}

// A restart reads the account's users from the database before any of them
// is validated again: each must get the signed-in session from the load, or
// its id, keys and every message from it stay sealed for the whole run.
void tst_KorvoRuntimeMessageSession::storedUsersLoadWithTheSignedInSession()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    const CryptoInterfaceContext *own = fx.session->cryptoContext();
    const QString bobName = QStringLiteral("bob@example.com");
    KorvoUser *bob = fx.user(bobName);
    QVERIFY(bob && bob->id > 0);
    new KorvoSession(1);
    KorvoSessionState::setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext>(own, [](auto *) {}));
    KorvoRuntimeMessageSession &messages = KorvoRuntimeMessageSession::instance();
    QVERIFY(messages.open());

    {
        KorvoRuntimeDatabaseService runtime{std::weak_ptr<EnvironmentMgr>()};
        const KorvoUserSession *users = KorvoDatabaseContextHost::installed().userSession(nullptr);
        QVERIFY(users);
        QCOMPARE(users, KorvoUserValidationBase::userSession());
        QCOMPARE(users->cryptoContext(), own);

        QSqlQuery query(KorvoDBAdapter::getConnection());
        QVERIFY(query.prepare(QStringLiteral("SELECT * FROM Korvo_User WHERE _id = ?")));
        query.addBindValue(bob->id);
        QVERIFY(query.exec() && query.next());
        const UserColumnIndexes columns(query.record());
        KorvoUser loaded(users, query, columns);
        QCOMPARE(loaded.userId(), bobName);
    }

    messages.close();
    messages.release();
    delete KorvoSessionState::activeSession();
    KorvoSessionState::setActiveSession(nullptr);
    KorvoSessionState::clearActiveKeys();
}

// A sign-in from cached keys makes the session active and its contact
// manager at once, long before the rest of the start: the users the manager
// reads from the database must already see the signed-in session.
void tst_KorvoRuntimeMessageSession::contactManagerReadsUsersWithTheSignedInSession()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    const CryptoInterfaceContext *own = fx.session->cryptoContext();
    const QString bobName = QStringLiteral("bob@example.com");
    KorvoUser *bob = fx.user(bobName);
    QVERIFY(bob && bob->id > 0);
    const QString bobHash = bob->userIDHash;
    KorvoUser::clearCache(); // as after a restart: only the stored rows
    auto *session = new KorvoSession(1);
    KorvoSessionState::setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext>(own, [](auto *) {}));
    KorvoRuntimeMessageSession &messages = KorvoRuntimeMessageSession::instance();
    QVERIFY(!messages.isOpen());

    KorvoRuntimeSessionHooks hooks;
    std::unique_ptr<QObject> contacts = hooks.createContactManager(session);
    QVERIFY(messages.isOpen());
    KorvoUser *loaded = KorvoUser::cachedUser(bobHash);
    QVERIFY(loaded);
    QVERIFY(loaded->session());
    QCOMPARE(loaded->userId(), bobName);

    contacts.reset();
    messages.close();
    messages.release();
    delete KorvoSessionState::activeSession();
    KorvoSessionState::setActiveSession(nullptr);
    KorvoSessionState::clearActiveKeys();
}

QTEST_MAIN(tst_KorvoRuntimeMessageSession)
#include "tst_KorvoRuntimeMessageSession.moc"
