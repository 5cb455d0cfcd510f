// Room recovery on the subscriber base: sending a request and its
// confirmation, the two queues, a request for a room that is gone, the
// checks and order of a received response's replay, received requests and
// responses reaching the one-to-one manager while it stands in for the room
// manager, and the confirmation of a sent response.
#include "ConvoTestSupport.h"
#include "support/LogCapture.h"
#include "SubscriberTestDoubles.h"

#include "formats/MessageBodyCodec.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messageservice/KorvoRoomRecoveryReplay.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoGroupControlSyncRecoveryReq.h"
#include "messaging/KorvoGroupControlSyncRecoveryRsp.h"
#include "messaging/KorvoInbox.h"
#include "process/KorvoLog.h"
#include "runtime/KorvoRuntimeSendCompletions.h"

#include "MessageBody.pb.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

const QString kRoom = QStringLiteral("S0123456789abcdef0123456789abcdef");
const QString kGroup = QStringLiteral("G0123456789abcdef0123456789abcdef");
const QString kGone = QStringLiteral("Sffffffffffffffffffffffffffffffff");
const QString kDm = QStringLiteral("0123456789abcdef0123456789abcdef");

// A manager that only does what the base does.
class RecoveryManager : public KorvoMsgSubscriber
{
public:
    explicit RecoveryManager(KorvoSubscriberSendPath *path) : KorvoMsgSubscriber(path, nullptr) {}
    bool acceptsMessage(int, int, bool) override { return false; }
    bool processInbox(KorvoMessage *) override { return true; }
};

// Hands out a distinct stand-in pointer per record (never dereferenced by
// the base) and records what the download was given.
class RecordingReplay : public KorvoRoomRecoveryReplay
{
public:
    KorvoInbox *recoverMessage(const SyncMsgEvent &record, const QString &vGroupID, KorvoConvo *) override
    {
        made.append(record.msgID);
        rooms.append(vGroupID);
        if (failFor.contains(record.msgID))
            return nullptr;
        return reinterpret_cast<KorvoInbox *>(quintptr(made.size()) * 16);
    }
    void downloadRecovered(KorvoConvo *, const QList<KorvoInbox *> &messages, int reason) override
    {
        reasons.append(reason);
        for (KorvoInbox *message : messages)
            downloaded.append(made.at(int(quintptr(message) / 16) - 1));
    }

    QStringList made;
    QStringList rooms;
    QStringList failFor;
    QStringList downloaded;
    QList<int> reasons;
};

QString idOf(char c, int length = 40)
{
    return QString(length, QLatin1Char(c));
}

SyncMsgEvent record(char id, int type, int idLength = 40)
{
    return SyncMsgEvent::fromValues(idOf(id, idLength), QByteArray(32, 'k'), idOf('u'), idOf('a'), type, 0,
                                    1700000000);
}

// A received recovery control message from sender's device appIdHash. The
// message keeps the sender's local hash, as a downloaded one does.
std::unique_ptr<KorvoInbox> received(const KorvoControlMessage &control, const QString &vGroupID,
                                     KorvoUser *sender, const QString &appIdHash, int type)
{
    static int next = 0;
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false,
                                                QStringLiteral("recv-%1").arg(++next), vGroupID, type, 0,
                                                1700000500, 0, appIdHash, sender->userIDHash, 0, sender, nullptr);
    message->setBodyData(MessageBodyCodec::serialize(control.messageBody), false, true);
    return message;
}

std::unique_ptr<KorvoInbox> receivedRequest(const QString &vGroupID, KorvoUser *sender, const QString &appIdHash)
{
    KorvoGroupControlSyncRecoveryReq request(nullptr, QStringLiteral(""));
    request.setHidden(false);
    return received(request, vGroupID, sender, appIdHash, 4006);
}

std::unique_ptr<KorvoInbox> receivedResponse(const QString &vGroupID, KorvoUser *sender,
                                             const QList<SyncMsgEvent> &records)
{
    KorvoGroupControlSyncRecoveryRsp response(nullptr, records);
    response.setHidden(false);
    return received(response, vGroupID, sender, QStringLiteral("app-b"), 4007);
}

} // namespace

class tst_KorvoRoomRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendingStampsAndSaves_data();
    void sendingStampsAndSaves();
    void sendingWithoutConvoLogsOnly();
    void confirmationMarksPendingAndRedacts();
    void controlMessagesRoundTrip();
    void queuesAreDrainedOnceAndSkipGoneRooms();
    void emptyQueuesLogZeroAndStopQueuing();
    void requestForGoneRoomIsRedacted();
    void requestWithoutAnswerableStateIsRefused();
    void responseChecks_data();
    void responseChecks();
    void unreplayableRecordIsSkipped();
    void standInClaimsRecoveryOnlyWithoutRoomManager();
    void receivedRequestWaitsForTheDrain();
    void receivedResponseIsReplayedOrIgnored();
    void responseConfirmationNamesTheRecipient();
    void confirmationsReachTheRecoveryManager();

private:
    KorvoConvo *makeConvo(const QString &vGroupID, bool isMls = false);

    std::unique_ptr<ConvoTestFixture> m_fx;
    RecordingSendPath m_path;
    std::unique_ptr<RecoveryManager> m_mgr;
    RecordingReplay m_replay;
};

void tst_KorvoRoomRecovery::init()
{
    // Lines show user data unless a test turns redaction on.
    KorvoLog::setProduction(false);
    KorvoLog::setEmulateProduction(false);
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_path = RecordingSendPath();
    m_mgr = std::make_unique<RecoveryManager>(&m_path);
    m_replay = RecordingReplay();
    m_mgr->setRecoveryReplay(&m_replay);
}

void tst_KorvoRoomRecovery::cleanup()
{
    KorvoLog::setEmulateProduction(false);
    KorvoLog::resetProduction();
    for (const QPointer<KorvoSendContext> &context : std::as_const(m_path.submitted))
        delete context.data();
    m_mgr.reset();
    m_fx.reset();
}

KorvoConvo *tst_KorvoRoomRecovery::makeConvo(const QString &vGroupID, bool isMls)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("Secret plans"), {}, 3600, 0, true,
                                 isMls, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

void tst_KorvoRoomRecovery::sendingStampsAndSaves_data()
{
    QTest::addColumn<qint64>("clock");
    QTest::newRow("application clock") << qint64(1700000123);
    QTest::newRow("no clock") << qint64(-1);
}

void tst_KorvoRoomRecovery::sendingStampsAndSaves()
{
    QFETCH(qint64, clock);
    m_fx->convoRules.clock = clock;
    KorvoConvo *room = makeConvo(kRoom);

    m_mgr->sendRoomRecoveryRequest(room);

    QCOMPARE(m_path.submitted.size(), 1);
    KorvoSendContext *context = m_path.submitted.first();
    QCOMPARE(context->messageType, 4006);
    QCOMPARE(context->convo, room);
    QVERIFY(context->body && context->body->control().has_recoveryrequest());
    // An empty request id is written, not left out.
    QVERIFY(context->body->control().recoveryrequest().has_refid());
    QCOMPARE(room->lastRecoverTimestamp, clock);
    const std::unique_ptr<KorvoConvo> stored = m_fx->load(kRoom);
    QVERIFY(stored);
    QCOMPARE(stored->lastRecoverTimestamp, clock);
}

void tst_KorvoRoomRecovery::sendingWithoutConvoLogsOnly()
{
    LogCapture log;
    m_mgr->sendRoomRecoveryRequest(nullptr);
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: Recovery request failed, convo is NULL")));
    QVERIFY(m_path.submitted.isEmpty());
}

void tst_KorvoRoomRecovery::confirmationMarksPendingAndRedacts()
{
    KorvoConvo *room = makeConvo(kRoom);
    m_mgr->sendRoomRecoveryRequest(room);
    QPointer<KorvoSendContext> context = m_path.submitted.first();
    KorvoLog::setEmulateProduction(true);

    LogCapture log;
    m_mgr->roomRecoveryRequestDone(context);

    QCOMPARE(room->pendingRecovery, 2);
    QCOMPARE(m_fx->load(kRoom)->pendingRecovery, 2);
    const QStringList lines = log.lines();
    const QString line = lines.filter(QStringLiteral("ROOM STATE: Recovery request sent")).value(0);
    QVERIFY2(line.contains(QStringLiteral("{ vgroupId : ") + kRoom.left(15) + QStringLiteral(", roomName : <redacted> }")),
             qPrintable(line));
    QVERIFY(!line.contains(kRoom) && !line.contains(QStringLiteral("Secret plans")));
    // The confirmation releases the context.
    QTRY_VERIFY(context.isNull());
}

void tst_KorvoRoomRecovery::controlMessagesRoundTrip()
{
    // A response written and read back keeps its records and their order,
    // the time cut to 32 bits on the way in.
    QList<SyncMsgEvent> records{record('a', 4001), record('b', 4003)};
    records[1].msgTimestamp = -5;
    KorvoGroupControlSyncRecoveryRsp sent(nullptr, records);
    sent.setHidden(false);
    std::unique_ptr<KorvoControlMessage> received(
        KorvoControlMessage::fromMessageBody(sent.messageBody, kRoom, nullptr));
    auto *response = dynamic_cast<KorvoGroupControlSyncRecoveryRsp *>(received.get());
    QVERIFY(response);
    QCOMPARE(response->ctlMsgType, int(ControlKinds::RecoveryResponse));
    QCOMPARE(response->responses.size(), 2);
    QCOMPARE(response->responses.at(0).msgID, records.at(0).msgID);
    QCOMPARE(response->responses.at(0).msgKey, records.at(0).msgKey);
    QCOMPARE(response->responses.at(1).msgType, 4003);
    QCOMPARE(response->responses.at(1).msgTimestamp, -5);
    QCOMPARE(KorvoMsgSubscriber::msgTypeForCtlMsgType(*response), 4007);

    // A request without an id reads back as a null id; an empty one stays
    // present.
    for (const QString &refid : {QString(), QStringLiteral("")}) {
        KorvoGroupControlSyncRecoveryReq request(nullptr, refid);
        request.setHidden(false);
        QCOMPARE(request.messageBody.control().recoveryrequest().has_refid(), !refid.isNull());
        std::unique_ptr<KorvoControlMessage> back(
            KorvoControlMessage::fromMessageBody(request.messageBody, kRoom, nullptr));
        auto *read = dynamic_cast<KorvoGroupControlSyncRecoveryReq *>(back.get());
        QVERIFY(read);
        QCOMPARE(read->refid.isNull(), refid.isNull());
        QCOMPARE(KorvoMsgSubscriber::msgTypeForCtlMsgType(*read), 4006);
    }
}

void tst_KorvoRoomRecovery::queuesAreDrainedOnceAndSkipGoneRooms()
{
    makeConvo(kRoom);
    makeConvo(kGroup);
    m_mgr->enableRecoveryRequestQueue();
    // Two requests of one device leave one entry, two devices two.
    m_mgr->queueRecvRecoveryRequest(kRoom, QStringLiteral("app-a"), QStringLiteral("alice@x"));
    m_mgr->queueRecvRecoveryRequest(kRoom, QStringLiteral("app-a"), QStringLiteral("alice@x"));
    m_mgr->queueRecvRecoveryRequest(kRoom, QStringLiteral("app-b"), QStringLiteral("alice@x"));
    m_mgr->queueRecvRecoveryRequest(kGone, QStringLiteral("app-a"), QStringLiteral("bob@x"));
    QCOMPARE(m_mgr->queuedRecvRecoveryRequests().size(), 3);
    QVERIFY(m_mgr->queueSendRecoveryRequestIfQueuing(kGroup));
    QVERIFY(m_mgr->queueSendRecoveryRequestIfQueuing(kGone));

    LogCapture log;
    m_mgr->processQueuedRecoveryRequests();

    QVERIFY(log.contains(QStringLiteral("There are 3 queued RECV Recovery/RoomKey Requests that will now be processed")));
    QVERIFY(log.contains(QStringLiteral("There are 2 queued SEND Recovery/RoomKey Requests that will now be processed")));
    // Both devices of the room that exists were handled; the room that is
    // gone was skipped without a line of its own.
    QCOMPARE(log.count(QStringLiteral("ROOM STATE: Invalid local room state data.")), 2);
    QVERIFY(!log.contains(QStringLiteral("invalid room/group")));
    QCOMPARE(m_path.submitted.size(), 1);
    QCOMPARE(m_path.submitted.first()->convo->vGroupID, kGroup);
    QVERIFY(!m_mgr->isQueuingRecoveryRequests());
    QVERIFY(m_mgr->queuedRecvRecoveryRequests().isEmpty());
    QVERIFY(m_mgr->queuedSendRecoveryRequests().isEmpty());
    // Queuing is off now: a new room needing recovery is asked at once.
    QVERIFY(!m_mgr->queueSendRecoveryRequestIfQueuing(kRoom));
}

void tst_KorvoRoomRecovery::emptyQueuesLogZeroAndStopQueuing()
{
    QVERIFY(m_mgr->isQueuingRecoveryRequests());
    LogCapture log;
    m_mgr->processQueuedRecoveryRequests(nullptr, 3.5);
    QVERIFY(log.contains(QStringLiteral("There are 0 queued RECV Recovery/RoomKey Requests that will now be processed")));
    QVERIFY(log.contains(QStringLiteral("There are 0 queued SEND Recovery/RoomKey Requests that will now be processed")));
    QVERIFY(log.contains(QStringLiteral("Disabling queuing of recovery requests")));
    QVERIFY(!m_mgr->isQueuingRecoveryRequests());

    m_mgr->enableRecoveryRequestQueue();
    QVERIFY(m_mgr->isQueuingRecoveryRequests());
    m_mgr->queueRecvRecoveryRequest(kRoom, QStringLiteral("app-a"), QStringLiteral("alice@x"));
    m_mgr->disableRecoveryRequestQueue();
    QVERIFY(!m_mgr->isQueuingRecoveryRequests());
    QVERIFY(m_mgr->queuedRecvRecoveryRequests().isEmpty());
}

void tst_KorvoRoomRecovery::requestForGoneRoomIsRedacted()
{
    KorvoLog::setEmulateProduction(true);
    LogCapture log;
    m_mgr->recoveryRequestReceived(kGone, QStringLiteral("alice@x"), QStringLiteral("app-a"));
    const QStringList critical = log.lines(QtCriticalMsg);
    QCOMPARE(critical.size(), 1);
    QVERIFY2(critical.first().contains(QStringLiteral(
                 "ROOM STATE (room recovery request received): invalid room/group { vgroupId : ")
                 + kGone.left(15) + QStringLiteral(", userId : <redacted> }")),
             qPrintable(critical.first()));
    QVERIFY(m_path.submitted.isEmpty());
}

void tst_KorvoRoomRecovery::requestWithoutAnswerableStateIsRefused()
{
    // The conversation's room state keeps no events it could describe, so
    // this device cannot answer; another member will.
    makeConvo(kRoom);
    LogCapture log;
    m_mgr->recoveryRequestReceived(kRoom, QStringLiteral("alice@x"), QStringLiteral("app-a"));
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: Invalid local room state data.")));
    QVERIFY(m_path.submitted.isEmpty());
}

void tst_KorvoRoomRecovery::responseChecks_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<QString>("convo"); // "room", "mls", "downgraded" or "none"
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("shortIdAt"); // the record whose id is 31 characters, -1 for none
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("downloaded"); // ids of the downloaded records, in order
    QTest::addColumn<QString>("line");

    const QList<int> createLeaveLeave{4001, 4003, 4003};
    QTest::newRow("create, leave, leave keeps its order") << kRoom << "room" << createLeaveLeave << -1 << true
        << "abc" << "ROOM STATE: Recovery response message #2 : ";
    QTest::newRow("leaves go last") << kRoom << "room" << QList<int>{4003, 4001, 4004} << -1 << true << "cba"
        << "ROOM STATE (room recovery response received): { vgroupId: " + kRoom;
    QTest::newRow("settings before create") << kGroup << "room" << QList<int>{4001, 4004} << -1 << true << "ba"
        << QString("lastSyncedTime: 0 }");
    QTest::newRow("a 31-character id rejects the whole response") << kRoom << "room" << createLeaveLeave << 1 << false
        << "" << "ROOM STATE (room recovery response received): bad message event { recipientUserId: ";
    QTest::newRow("a type outside the room state rejects it") << kRoom << "room" << QList<int>{4001, 1000} << -1
        << false << "" << "msgType: 1000";
    QTest::newRow("one-to-one is ignored") << kDm << "none" << createLeaveLeave << -1 << false << ""
        << "ROOM STATE (room recovery response received): ignored, not room/group { vgroupId: " + kDm + " }";
    QTest::newRow("an MLS chat counts as synced") << kRoom << "mls" << createLeaveLeave << -1 << false << ""
        << "ignored, room/group already synced { vgroupId: " + kRoom + " }";
    QTest::newRow("a downgraded chat counts as synced") << kRoom << "downgraded" << createLeaveLeave << -1 << false
        << "" << "ignored, room/group already synced";
    QTest::newRow("a room that is gone is not replayed") << kGone << "none" << createLeaveLeave << -1 << false << ""
        << "roomName: <convo not found>";
}

void tst_KorvoRoomRecovery::responseChecks()
{
    QFETCH(QString, vGroupID);
    QFETCH(QString, convo);
    QFETCH(QList<int>, types);
    QFETCH(int, shortIdAt);
    QFETCH(bool, result);
    QFETCH(QString, downloaded);
    QFETCH(QString, line);

    if (convo != "none") {
        KorvoConvo *made = makeConvo(vGroupID, convo == "mls");
        made->isMLSDowngrade = convo == "downgraded";
    }
    QList<SyncMsgEvent> records;
    for (int i = 0; i < types.size(); ++i)
        records.append(record(char('a' + i), types.at(i), i == shortIdAt ? 31 : 40));
    const KorvoGroupControlSyncRecoveryRsp response(nullptr, records);

    LogCapture log;
    QCOMPARE(m_mgr->recoveryResponseReceived(vGroupID, QStringLiteral("bob@x"), response), result);

    QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
    QStringList expected;
    for (QChar c : downloaded)
        expected.append(idOf(c.toLatin1()));
    QCOMPARE(m_replay.downloaded, expected);
    if (result) {
        QCOMPARE(m_replay.reasons, QList<int>{0});
        QCOMPARE(m_replay.rooms, QStringList(QList<QString>(types.size(), vGroupID)));
    } else {
        // Nothing of a refused response is made or fetched.
        QVERIFY(m_replay.made.isEmpty());
    }
}

void tst_KorvoRoomRecovery::unreplayableRecordIsSkipped()
{
    makeConvo(kRoom);
    m_replay.failFor = QStringList{idOf('a')};
    const KorvoGroupControlSyncRecoveryRsp response(nullptr, {record('a', 4001), record('b', 4002)});
    LogCapture log;
    QVERIFY(m_mgr->recoveryResponseReceived(kRoom, QStringLiteral("bob@x"), response));
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: Could not recover message event.")));
    QCOMPARE(m_replay.downloaded, QStringList{idOf('b')});

    // Without anything to fetch the messages nothing is made.
    m_mgr->setRecoveryReplay(nullptr);
    QVERIFY(!m_mgr->recoveryResponseReceived(kRoom, QStringLiteral("bob@x"), response));
}

void tst_KorvoRoomRecovery::standInClaimsRecoveryOnlyWithoutRoomManager()
{
    KorvoOneToOneMgr direct(&m_path, nullptr, nullptr);
    KorvoMsgSubscriberMgr registry;
    KorvoMsgSubscriberMgr::Managers managers;
    managers.oneToOne = &direct;
    registry.registerManagers(managers, 1);

    // Rooms and groups only; a direct message's recovery types stay unclaimed.
    QVERIFY(direct.acceptsMessage(KorvoConvo::Room, 4006, false));
    QVERIFY(direct.acceptsMessage(KorvoConvo::Room, 4007, true));
    QVERIFY(direct.acceptsMessage(KorvoConvo::convoTypeForVGroupID(kGroup), 4006, false));
    QVERIFY(!direct.acceptsMessage(KorvoConvo::OneToOne, 4006, false));
    QVERIFY(!direct.acceptsMessage(KorvoConvo::Room, 4015, false));
    QVERIFY(direct.acceptsMessage(KorvoConvo::OneToOne, 4005, false)); // its own kinds unchanged

    // A room manager takes over; removing it hands the work back.
    RecoveryManager room(&m_path);
    registry.clear();
    managers.room = &room;
    registry.registerManagers(managers, 1);
    QCOMPARE(registry.recoveryMgr(), &room);
    QVERIFY(!direct.acceptsMessage(KorvoConvo::Room, 4006, false));
    makeConvo(kRoom);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@x"));
    QVERIFY(bob);
    const auto request = receivedRequest(kRoom, bob, QStringLiteral("app-b"));
    QVERIFY(direct.processInbox(request.get()));
    QVERIFY(direct.queuedRecvRecoveryRequests().isEmpty());

    registry.remove(&room);
    QCOMPARE(registry.recoveryMgr(), &direct);
    QVERIFY(direct.acceptsMessage(KorvoConvo::Room, 4006, false));
    registry.remove(&direct);
    QVERIFY(!direct.acceptsMessage(KorvoConvo::Room, 4006, false));
}

void tst_KorvoRoomRecovery::receivedRequestWaitsForTheDrain()
{
    KorvoOneToOneMgr direct(&m_path, nullptr, nullptr);
    KorvoMsgSubscriberMgr registry;
    KorvoMsgSubscriberMgr::Managers managers;
    managers.oneToOne = &direct;
    registry.registerManagers(managers, 1);
    makeConvo(kRoom);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@x"));
    QVERIFY(bob);
    const QString answered = QStringLiteral("ROOM STATE: Invalid local room state data.");

    // Queuing is on from construction: the request waits, keyed by the
    // asking device and valued by the sender's user id, not its local hash.
    LogCapture log;
    QVERIFY(direct.isQueuingRecoveryRequests());
    const auto request = receivedRequest(kRoom, bob, QStringLiteral("app-b"));
    QVERIFY(direct.processInbox(request.get()));
    QCOMPARE(direct.queuedRecvRecoveryRequests(),
             (KorvoMsgSubscriber::RecvRecoveryQueue{{{kRoom, QStringLiteral("app-b")}, QStringLiteral("bob@x")}}));
    QVERIFY(!log.contains(answered));

    // The end of the log-in download answers it. This device keeps no room
    // state it could describe, so the answer stops at the state check.
    direct.processQueuedRecoveryRequests();
    QVERIFY(log.contains(QStringLiteral("There are 1 queued RECV Recovery/RoomKey Requests")));
    QCOMPARE(log.count(answered), 1);

    // Afterwards a request is answered at once.
    const auto later = receivedRequest(kRoom, bob, QStringLiteral("app-c"));
    QVERIFY(direct.processInbox(later.get()));
    QVERIFY(direct.queuedRecvRecoveryRequests().isEmpty());
    QCOMPARE(log.count(answered), 2);

    // A response's body under the request's type is not taken for either.
    KorvoGroupControlSyncRecoveryRsp response(nullptr, {record('a', 4001)});
    response.setHidden(false);
    const auto mismatched = received(response, kRoom, bob, QStringLiteral("app-b"), 4006);
    direct.enableRecoveryRequestQueue();
    QVERIFY(direct.processInbox(mismatched.get()));
    QVERIFY(direct.queuedRecvRecoveryRequests().isEmpty());
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: recovery message ignored, its body is of another kind.")));
    QVERIFY(!log.contains(QStringLiteral("room recovery response received")));

    // A body that is no control message fails the hand-over.
    auto broken = receivedRequest(kRoom, bob, QStringLiteral("app-b"));
    broken->setBodyData(QByteArray("\xff\xff\xff"), false, true);
    QVERIFY(!direct.processInbox(broken.get()));
}

void tst_KorvoRoomRecovery::receivedResponseIsReplayedOrIgnored()
{
    KorvoOneToOneMgr direct(&m_path, nullptr, nullptr);
    direct.setRecoveryReplay(&m_replay);
    KorvoMsgSubscriberMgr registry;
    KorvoMsgSubscriberMgr::Managers managers;
    managers.oneToOne = &direct;
    registry.registerManagers(managers, 1);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@x"));
    QVERIFY(bob);

    // An unsynced room: fetched again, the leave after the create.
    makeConvo(kRoom);
    LogCapture log;
    const auto response = receivedResponse(kRoom, bob, {record('a', 4003), record('b', 4001), record('c', 4002)});
    QVERIFY(direct.processInbox(response.get()));
    QCOMPARE(m_replay.downloaded, (QStringList{idOf('c'), idOf('b'), idOf('a')}));
    QVERIFY2(log.contains(QStringLiteral(", sender: bob@x, lastSyncedTime: 0 }")), qPrintable(log.lines().join('\n')));

    // An MLS chat counts as synced: the response is ignored.
    makeConvo(kGroup, true);
    m_replay = RecordingReplay();
    const auto late = receivedResponse(kGroup, bob, {record('d', 4001)});
    QVERIFY(direct.processInbox(late.get()));
    QVERIFY(log.contains(QStringLiteral(
        "ROOM STATE (room recovery response received): ignored, room/group already synced { vgroupId: ") + kGroup));
    QVERIFY(m_replay.made.isEmpty());
    QVERIFY(m_replay.downloaded.isEmpty());
}

void tst_KorvoRoomRecovery::responseConfirmationNamesTheRecipient()
{
    KorvoConvo *room = makeConvo(kRoom);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@x"));
    QVERIFY(bob);
    KorvoGroupControlSyncRecoveryRsp response(nullptr, {record('a', 4001)});
    response.setHidden(false);
    for (const bool redacted : {false, true}) {
        KorvoLog::setEmulateProduction(redacted);
        QPointer<KorvoSendContext> context = new KorvoSendContext(
            nullptr, 4007, room, response.messageBody, QString(), nullptr,
            {{bob, QStringList{QStringLiteral("app-b0123456789")}}});
        LogCapture log;
        m_mgr->roomRecoveryResponseDone(context);
        const QString line = log.lines().filter(QStringLiteral("ROOM STATE: Recovery response sent ")).value(0);
        const QString expected = redacted
            ? QStringLiteral("{ vgroupId : ") + kRoom.left(15)
                  + QStringLiteral(", roomName : <redacted>, recipientUserId : ") + bob->serverIdHash().left(10)
                  + QStringLiteral(", recipientAppId : app-b01234 }")
            : QStringLiteral("{ vgroupId : ") + kRoom
                  + QStringLiteral(", roomName : Secret plans, recipientUserId : bob@x, ")
                  + QStringLiteral("recipientAppId : app-b0123456789 }");
        QVERIFY2(line.contains(expected), qPrintable(line));
        QTRY_VERIFY(context.isNull());
    }

    // Without a recipient there is no line, but the context still goes.
    QPointer<KorvoSendContext> bare =
        new KorvoSendContext(nullptr, 4007, room, response.messageBody, QString(), nullptr, {});
    LogCapture log;
    m_mgr->roomRecoveryResponseDone(bare);
    QVERIFY(!log.contains(QStringLiteral("Recovery response sent")));
    QTRY_VERIFY(bare.isNull());
}

void tst_KorvoRoomRecovery::confirmationsReachTheRecoveryManager()
{
    // The commit thread's confirmations of 4006 and 4007 go to the process's
    // recovery manager.
    KorvoConvo *room = makeConvo(kRoom);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@x"));
    QVERIFY(bob);
    KorvoMsgSubscriberMgr::Managers managers;
    managers.room = m_mgr.get();
    KorvoMsgSubscriberMgr::instance()->registerManagers(managers, 1);
    KorvoRuntimeSendCompletions completions(nullptr, nullptr);

    KorvoGroupControlSyncRecoveryRsp response(nullptr, {record('a', 4001)});
    response.setHidden(false);
    QPointer<KorvoSendContext> sentResponse =
        new KorvoSendContext(nullptr, 4007, room, response.messageBody, QString(), nullptr, {{bob, {}}});
    m_mgr->sendRoomRecoveryRequest(room);
    QPointer<KorvoSendContext> sentRequest = m_path.submitted.first();

    LogCapture log;
    completions.complete(KorvoSendCompletions::Done::RecoveryResponse, sentResponse);
    completions.complete(KorvoSendCompletions::Done::RecoveryRequest, sentRequest);
    KorvoMsgSubscriberMgr::instance()->clear();

    QVERIFY(log.contains(QStringLiteral(", recipientUserId : bob@x, recipientAppId :  }")));
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: Recovery request sent ")));
    QCOMPARE(room->pendingRecovery, 2);
    QTRY_VERIFY(sentResponse.isNull() && sentRequest.isNull());
}

QTEST_GUILESS_MAIN(tst_KorvoRoomRecovery)
#include "tst_KorvoRoomRecovery.moc"
