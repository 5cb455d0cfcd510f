// The runtime's replay of a room recovery response: the stored message of
// each record, over the row of a message already stored under its id.
#include "../messaging/ConvoTestSupport.h"
#include "../messaging/FakeMessageSession.h"
#include "../messageservice/SubscriberTestDoubles.h"
#include "support/LogCapture.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "messaging/KorvoGroupControlSyncRecoveryRsp.h"
#include "messaging/KorvoInbox.h"
#include "messaging/SyncMsgEvent.h"
#include "runtime/KorvoRuntimeRoomRecoveryReplay.h"
#include "session/KorvoSessionState.h"

#include <QSqlQuery>
#include <QtTest>

using namespace KorvoCore;

namespace {

const QString kRoom = QStringLiteral("S0123456789abcdef0123456789abcdef");

class RecoveryManager : public KorvoMsgSubscriber
{
public:
    RecoveryManager() : KorvoMsgSubscriber(nullptr, nullptr) {}
    bool acceptsMessage(int, int, bool) override { return false; }
    bool processInbox(KorvoMessage *) override { return true; }
};

SyncMsgEvent record(char id, int type)
{
    return SyncMsgEvent::fromValues(QString(40, QLatin1Char(id)), QByteArray(32, id), QString(40, QLatin1Char('u')),
                                    QString(40, QLatin1Char('a')), type, 0, 1700000000);
}

int rowsWithId(const QString &msgID)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE msgID = ?"));
    query.addBindValue(msgID);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

} // namespace

class tst_KorvoRuntimeRoomRecoveryReplay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedMessageIsUpdatedNotAdded();
    void closingSessionMakesNothing();
    void withoutServiceTheMessagesGo();

private:
    void useCrypto(bool on);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    KorvoRuntimeRoomRecoveryReplay m_replay{nullptr};
};

void tst_KorvoRuntimeRoomRecoveryReplay::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    KorvoConvo::setMessageSession(m_messages.get());
    auto *convo = new KorvoConvo(m_fx->session.get(), kRoom, QStringLiteral("room"), {}, 3600, 0, true, false, true);
    KorvoConvo::convoAdd(kRoom, convo, false);
}

void tst_KorvoRuntimeRoomRecoveryReplay::cleanup()
{
    useCrypto(false);
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

void tst_KorvoRuntimeRoomRecoveryReplay::useCrypto(bool on)
{
    // The fixture keeps its context; the session state only shares it.
    const CryptoInterfaceContext *own = m_messages ? m_messages->cryptoContext() : nullptr;
    KorvoSessionState::setActiveCryptoContext(
        on && own ? std::shared_ptr<const CryptoInterfaceContext>(own, [](auto *) {}) : nullptr);
}

void tst_KorvoRuntimeRoomRecoveryReplay::storedMessageIsUpdatedNotAdded()
{
    useCrypto(true);
    const SyncMsgEvent create = record('c', 4001);
    std::unique_ptr<KorvoInbox> earlier(new KorvoInbox(KorvoMessage::Downloaded, false, create.msgID, kRoom, 4001, 0,
                                                       1700000000, 0, QStringLiteral("app"), QStringLiteral("user"),
                                                       5, nullptr, m_messages.get()));
    QVERIFY(earlier->save());
    QVERIFY(earlier->id > 0);
    QCOMPARE(rowsWithId(create.msgID), 1);

    std::unique_ptr<KorvoInbox> replayed(m_replay.recoverMessage(create, kRoom, KorvoConvo::convoForVGroupID(kRoom)));
    QVERIFY(replayed);
    QCOMPARE(replayed->id, earlier->id);
    QCOMPARE(rowsWithId(create.msgID), 1);
    QCOMPARE(replayed->bodyKey, create.msgKey);
    QVERIFY(replayed->property("korvoFromRecoveryResponse").toBool());
    // The sender fields are keyed with this session, as the message service
    // keys a received message's.
    const CryptoInterfaceContext *crypto = m_messages->cryptoContext();
    QCOMPARE(replayed->senderUserID, ctxLocalHmacHex(crypto, create.senderUserID));

    // A record not stored yet gets a row of its own.
    const SyncMsgEvent leave = record('l', 4003);
    std::unique_ptr<KorvoInbox> added(m_replay.recoverMessage(leave, kRoom, nullptr));
    QVERIFY(added && added->id > 0 && added->id != earlier->id);
    QCOMPARE(rowsWithId(leave.msgID), 1);
}

void tst_KorvoRuntimeRoomRecoveryReplay::closingSessionMakesNothing()
{
    LogCapture log;
    QCOMPARE(m_replay.recoverMessage(record('c', 4001), kRoom, nullptr), nullptr);
    QVERIFY(log.contains(
        QStringLiteral("ROOM STATE (createMessageFromInfo): Aborting, crypto context torn down (session closing).")));
    QCOMPARE(rowsWithId(record('c', 4001).msgID), 0);

    // Through the manager: the record is skipped, nothing is fetched.
    RecoveryManager manager;
    manager.setRecoveryReplay(&m_replay);
    const KorvoGroupControlSyncRecoveryRsp response(nullptr, {record('c', 4001)});
    QVERIFY(!manager.recoveryResponseReceived(kRoom, QStringLiteral("bob@x"), response));
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: Could not recover message event.")));
}

void tst_KorvoRuntimeRoomRecoveryReplay::withoutServiceTheMessagesGo()
{
    useCrypto(true);
    QPointer<KorvoInbox> made(m_replay.recoverMessage(record('c', 4001), kRoom, nullptr));
    QVERIFY(made);
    m_replay.downloadRecovered(nullptr, {made.data()}, 0);
    QVERIFY(made.isNull());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeRoomRecoveryReplay)
#include "tst_KorvoRuntimeRoomRecoveryReplay.moc"
