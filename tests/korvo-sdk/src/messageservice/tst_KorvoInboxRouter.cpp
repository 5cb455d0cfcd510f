#include "FakeInboxModel.h"
#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoInboxRouter.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoMessage.h"
#include "process/KorvoLog.h"
#include "support/LogCapture.h"

#include <QtTest>

#include <memory>

using namespace KorvoCore;

namespace {

const QString kRoom = QStringLiteral("S-room");
const QString kGroup = QStringLiteral("G-group");
const QString kBobDm = QStringLiteral("D-bob@x"); // derived from alice and bob
const QString kCarolDm = QStringLiteral("D-carol@x");
const QString kUuidId = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");

// One incoming message and the conversation it meets.
struct RoutingCase
{
    QString vGroupID = kRoom;
    QString convo = "legacy"; // "none", "legacy", "mls"
    bool roomSynced = true;
    bool emptyConvo = false;  // the conversation has no members
    bool tombstoned = false;
    bool moderated = false;   // a moderator other than the sender
    bool senderModerates = false;
    int transport = 1;
    int type = 1000;
    int msgClass = 8;         // 8: the class of the type
    QString sender = "member"; // "self", "member" (bob), "other" (carol), "none"
    bool signingKeyEmpty = false;
    bool fromSelfDevice = false;
    int outboxType = 0;
    QString outboxTarget;
    bool recoveryMessage = false;
    KorvoInboxModel::RecoveredControl recovered = KorvoInboxModel::RecoveredControl::Fine;
    bool fromRecoveryResponse = false;
    QString upgradedTo;
    bool roomMgrQueues = false;
    bool withRoomMgr = true;
    int mode = 1;
};

} // namespace

Q_DECLARE_METATYPE(RoutingCase)

// Everything one routing needs: the model, the registry and its managers.
class RoutingFixture
{
public:
    explicit RoutingFixture(const RoutingCase &c)
    {
        if (c.convo != "none") {
            FakeInboxModel::Convo convo;
            convo.isMls = c.convo == "mls";
            convo.hasEvents = c.roomSynced;
            if (!c.emptyConvo)
                convo.memberHashes = {"h-bob"};
            if (c.moderated)
                convo.moderators = {"dave@x"};
            if (c.senderModerates)
                convo.moderators.insert("bob@x");
            model.convos.insert(c.vGroupID, convo);
        }
        if (c.tombstoned)
            model.tombstones.insert(c.vGroupID);
        if (!c.upgradedTo.isEmpty()) {
            model.upgraded.insert(c.vGroupID, c.upgradedTo);
            model.convos.insert(c.upgradedTo, FakeInboxModel::Convo{true});
        }
        model.recovered = c.recovered;
        room->setQueueRecoveryRequests(c.roomMgrQueues);
        KorvoMsgSubscriberMgr::Managers managers;
        managers.room = c.withRoomMgr ? room.get() : nullptr;
        managers.oneToOne = &oneToOne;
        managers.keyVerification = &keyVerification;
        managers.location = &location;
        managers.typing = &typing;
        managers.edit = &edit;
        managers.readReceipt = &readReceipt;
        managers.callControl = &call;
        registry.registerManagers(managers, c.mode);
        options.runtimeMode = c.mode;
    }

    static KorvoInboxFacts factsOf(const RoutingCase &c)
    {
        KorvoInboxFacts facts;
        facts.vGroupID = c.vGroupID;
        facts.msgType = c.type;
        facts.msgClass = c.msgClass;
        facts.transport = c.transport;
        facts.timestamp = 1600000000;
        facts.isFromSelf = c.fromSelfDevice;
        facts.isRecoveryMessage = c.recoveryMessage;
        facts.fromRecoveryResponse = c.fromRecoveryResponse;
        facts.hasSender = c.sender != "none";
        const QHash<QString, QString> users{{"self", "alice"}, {"member", "bob"}, {"other", "carol"}};
        if (facts.hasSender) {
            facts.senderUserId = users.value(c.sender) + "@x";
            facts.senderServerIdHash = "h-" + users.value(c.sender);
            facts.senderAppIdHash = "app-" + users.value(c.sender);
        }
        facts.senderSigningKeyEmpty = c.signingKeyEmpty;
        facts.hasSelfOutbox = c.fromSelfDevice;
        facts.selfOutboxType = c.outboxType;
        facts.selfOutboxTimestamp = 1600000000;
        facts.selfOutboxTargetUserId = c.outboxTarget;
        return facts;
    }

    QStringList offeredNames() const
    {
        QStringList names;
        for (KorvoMsgSubscriber *subscriber : registry.subscribers()) {
            auto *recording = static_cast<RecordingSubscriber *>(subscriber);
            if (!recording->offered.isEmpty())
                names << recording->name;
        }
        return names;
    }

    FakeInboxModel model;
    std::unique_ptr<RecordingSubscriber> room = std::make_unique<RecordingSubscriber>(
        "room", QList<int>{4001, 4002, 4003, 4004, 4005, 4006, 4007, 4011, 4012, 4013, 4014, 4015, 4016, 4017, 4999, 5000},
        QList<int>{1, 2});
    RecordingSubscriber oneToOne{"oneToOne", {4005, 4011, 4012, 4013, 4014, 4017, 4999, 5000}, {0}};
    RecordingSubscriber keyVerification{"keyVerification", {3000}};
    RecordingSubscriber location{"location", {8000}};
    RecordingSubscriber typing{"typing", {1000, 4001, 4003, 4005, 6000}};
    RecordingSubscriber edit{"edit", {9000, 9100}};
    RecordingSubscriber readReceipt{"readReceipt", {9200}};
    RecordingSubscriber call{"call", {7000, 7001, 7002, 7003, 7004, 7005}};
    KorvoMsgSubscriberMgr registry;
    KorvoInboxRouter::Options options;
};

class tst_KorvoInboxRouter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routing_data();
    void routing();
    void failingManagerDoesNotStopTheOthers();
    void registryRoutesThroughTheInstalledModel();
    void createdOneToOneAnnouncesRetentionASecondEarlier();
    void recoveryStampsTheConversation();
    void recoveryWithoutAnyRecoveryManagerOnlyLogs();
    void visibleTypes_data();
    void visibleTypes();
    void userDataRedactedInProduction();
};

void tst_KorvoInboxRouter::initTestCase()
{
    // The table reads the full log texts; redaction has a test of its own.
    KorvoLog::setProduction(false);
    KorvoLog::setEmulateProduction(false);
}

void tst_KorvoInboxRouter::routing_data()
{
    QTest::addColumn<RoutingCase>("c");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("needsRecovery");
    QTest::addColumn<QStringList>("effects");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("log");
    const QStringList dropped{"remove", "reap"};
    const QStringList none;
    RoutingCase c;

    // Rooms: membership and room state.
    c = {};
    QTest::newRow("text from a member of a synced room") << c << true << false << QStringList{"add"} << QStringList{"typing"} << QString();
    c = {}; c.sender = "other";
    QTest::newRow("text from a non-member of a synced room") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ignoring message from sender, not in secure room: carol@x\nRoom Info: (Title, S-room)\nRoom Members: { bob@x }";
    c = {}; c.sender = "other"; c.roomSynced = false;
    QTest::newRow("text from a non-member of an unsynced room asks for recovery") << c << true << true
        << QStringList{"add", "recover"} << QStringList{"typing"}
        << "MESSAGE COMMIT: received room message for unsynced convo, syncing room via Recovery Request.";
    c = {}; c.convo = "none"; c.roomMgrQueues = true;
    QTest::newRow("text for an unknown room creates it and queues recovery") << c << true << true
        << QStringList{"create", "add"} << QStringList{"typing"}
        << "MESSAGE COMMIT: received secure room message for non-existing convo, scheduling room recovery.";
    c = {}; c.convo = "none"; c.withRoomMgr = false;
    // Until a room manager exists the one-to-one manager stands in for its
    // recovery requests; it queues them while the log-in download runs.
    QTest::newRow("unknown room without a room manager queues on the stand-in") << c << true << true
        << QStringList{"create", "add"} << QStringList{"typing"} << QString();
    c = {}; c.vGroupID = kGroup; c.sender = "other";
    QTest::newRow("text from a non-member of a synced group") << c << false << false << dropped << none << QString();

    // MLS and transport.
    c = {}; c.convo = "mls";
    QTest::newRow("legacy text for an MLS conversation") << c << false << false << dropped << none
        << "MESSAGE VALIDATION: Discarding legacy message for existing MLS conversation.";
    c = {}; c.convo = "mls"; c.type = 4012; c.sender = "self";
    QTest::newRow("legacy starred flags for an MLS conversation") << c << true << false << none << QStringList{"room"} << QString();
    c = {}; c.convo = "mls"; c.transport = 2; c.sender = "other";
    QTest::newRow("MLS text for an MLS conversation") << c << true << false << QStringList{"add"} << QStringList{"typing"} << QString();
    c = {}; c.convo = "none"; c.vGroupID = kUuidId;
    QTest::newRow("legacy text under an unknown UUID") << c << false << false << dropped << none
        << "MESSAGE VALIDATION: Discarding legacy message for non-existent MLS conversation.";

    // Tombstones and recovered control messages.
    c = {}; c.tombstoned = true;
    QTest::newRow("text for a tombstoned room") << c << false << false << dropped << none
        << "vgroup id: S-room has been deleted and this message will be ignored";
    c = {}; c.tombstoned = true; c.convo = "none"; c.type = 4001;
    QTest::newRow("create-room for a tombstoned room") << c << true << false << QStringList{"create", "add"}
        << QStringList{"room", "typing"} << QString();
    c = {}; c.recoveryMessage = true; c.type = 4001; c.roomSynced = false;
    c.recovered = KorvoInboxModel::RecoveredControl::SelfNotMember;
    QTest::newRow("recovered create-room without self") << c << false << false << QStringList{"deleteLocally", "remove", "reap"}
        << none << "MESSAGE COMMIT: ignoring secure room control recovery message because SELF is not a member of room/group, CtlMsgType = ";
    c = {}; c.recoveryMessage = true; c.type = 4002; c.recovered = KorvoInboxModel::RecoveredControl::Unreadable;
    QTest::newRow("recovered control that does not parse") << c << false << false << dropped << none << QString();

    // Control messages of unknown conversations.
    c = {}; c.convo = "none"; c.type = 4003;
    QTest::newRow("leave for an unknown room") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ignoring secure room control message for non-existing convo, CtlMsgType = ";
    c = {}; c.convo = "none"; c.type = 4011;
    QTest::newRow("delete-message for an unknown room") << c << true << true << QStringList{"create", "recover"}
        << QStringList{"room"} << "MESSAGE COMMIT: received secure room message for non-existing convo, , scheduling room recovery.";

    // Control messages and room state.
    c = {}; c.type = 4001;
    QTest::newRow("create-room for a synced room") << c << false << false << dropped << none << QString();
    c = {}; c.type = 4001; c.roomSynced = false;
    QTest::newRow("create-room for an unsynced room") << c << true << false << QStringList{"add"} << QStringList{"room", "typing"} << QString();
    c = {}; c.type = 4006; c.roomSynced = false;
    QTest::newRow("recovery request for an unsynced room") << c << false << false << dropped << none << QString();
    c = {}; c.type = 4006;
    QTest::newRow("recovery request for a synced room is offered, then removed") << c << true << false << dropped
        << QStringList{"room"} << QString();
    c = {}; c.type = 4007;
    QTest::newRow("recovery response for a synced room") << c << false << false << dropped << none << QString();
    c = {}; c.type = 4007; c.roomSynced = false;
    QTest::newRow("recovery response for an unsynced room is offered, then removed") << c << true << false
        << dropped << QStringList{"room"} << QString();
    c = {}; c.type = 4002; c.moderated = true;
    QTest::newRow("edit members by a non-moderator") << c << false << false << dropped << none
        << "MESSAGE COMMIT: Error, Non-Moderator attempting to modify secure room. (bob@x, app-bob, Title)";
    c = {}; c.type = 4002; c.moderated = true; c.fromRecoveryResponse = true;
    QTest::newRow("edit members by a non-moderator, replayed") << c << true << false << QStringList{"add"} << QStringList{"room"} << QString();
    c = {}; c.type = 4004; c.moderated = true; c.senderModerates = true;
    QTest::newRow("edit settings by a moderator") << c << true << false << QStringList{"add"} << QStringList{"room"} << QString();
    c = {}; c.vGroupID = kGroup; c.type = 4002; c.moderated = true;
    QTest::newRow("edit members of a group by anyone in it") << c << true << false << QStringList{"add"} << QStringList{"room"} << QString();
    c = {}; c.vGroupID = kBobDm; c.type = 4002;
    QTest::newRow("edit members in a one-to-one conversation") << c << false << false << dropped << none << QString();
    c = {}; c.vGroupID = kBobDm; c.type = 4003;
    QTest::newRow("leave in a one-to-one conversation") << c << false << false << dropped << none << QString();
    c = {}; c.vGroupID = kBobDm; c.type = 4005;
    QTest::newRow("delete one-to-one conversation by the peer") << c << false << false << dropped << none << QString();
    c = {}; c.vGroupID = kBobDm; c.type = 4005; c.sender = "self";
    QTest::newRow("delete one-to-one conversation by self") << c << true << false << none
        << QStringList{"oneToOne", "typing"} << QString();
    c = {}; c.type = 4005; c.moderated = true;
    QTest::newRow("delete room by a non-moderator") << c << false << false << dropped << none << QString();

    // One-to-one conversations.
    c = {}; c.vGroupID = kBobDm; c.convo = "none";
    QTest::newRow("legacy text opens the member-derived conversation") << c << true << false
        << QStringList{"create", "retention", "add"} << QStringList{"typing"} << QString();
    c = {}; c.vGroupID = kCarolDm; c.convo = "none";
    QTest::newRow("legacy text under someone else's conversation id") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ignoring 1-To-1 message for a conversation id not derived from its members, Sender = bob@x";
    c = {}; c.vGroupID = kBobDm; c.convo = "none"; c.sender = "self"; c.fromSelfDevice = true;
    c.outboxType = 1000; c.outboxTarget = "bob@x";
    QTest::newRow("synced outbox opens the conversation with its target") << c << true << false
        << QStringList{"create", "retention", "addOutbox", "remove", "reap"} << QStringList{"typing"} << QString();
    c = {}; c.vGroupID = kBobDm; c.convo = "none"; c.sender = "self"; c.fromSelfDevice = true;
    c.outboxType = 1000; c.outboxTarget = "carol@x";
    QTest::newRow("synced outbox under an id not its target's") << c << false << false
        << QStringList{"removeOutbox", "remove", "reapOutbox", "reap"} << none << QString();
    c = {}; c.vGroupID = kBobDm; c.sender = "other";
    QTest::newRow("text from a non-member of a one-to-one conversation") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ignoring message from sender, not in 1-To-1: carol@x\n1-To-1 Info: (Title, D-bob@x)\n1-To-1 Members: { bob@x }";
    c = {}; c.vGroupID = kCarolDm; c.emptyConvo = true; c.sender = "other"; c.type = 3000;
    QTest::newRow("verification patches the sender's own empty conversation") << c << true << false
        << QStringList{"member", "add"} << QStringList{"keyVerification"}
        << "MESSAGE COMMIT: WARNING, 1-To-1 convo for received verification message from carol@x is empty.";
    c = {}; c.vGroupID = kCarolDm; c.emptyConvo = true; c.sender = "other"; c.type = 3000; c.signingKeyEmpty = true;
    QTest::newRow("verification without signing key refreshes the sender") << c << true << false
        << QStringList{"member", "status", "add"} << QStringList{"keyVerification"} << QString();
    c = {}; c.vGroupID = kBobDm; c.emptyConvo = true; c.sender = "other"; c.type = 3000;
    QTest::newRow("verification into an empty conversation that is not the sender's") << c << false << false << dropped
        << none << "MESSAGE COMMIT: ERROR, ignoring verification message from sender, not in 1-To-1: carol@x";
    c = {}; c.vGroupID = kBobDm; c.sender = "other"; c.type = 3000;
    QTest::newRow("verification from a non-member of a full conversation") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ERROR, ignoring verification message from sender, not in 1-To-1: ";
    c = {}; c.vGroupID = kBobDm; c.convo = "none"; c.type = 9200;
    QTest::newRow("read receipt for an unknown conversation") << c << true << false << dropped << none
        << "MESSAGE COMMIT: Ignoring read-receipt, convo not found.";
    c = {}; c.vGroupID = kBobDm; c.convo = "none"; c.upgradedTo = "mls-chat-1";
    QTest::newRow("text for an upgraded chat goes to its successor") << c << true << false << QStringList{"attach", "add"}
        << QStringList{"typing"} << "MLS SERVICE MIGRATION: routing message for upgraded chat, { src : D-bob@x, dest : mls-chat-1 }";
    c = {}; c.vGroupID = kBobDm; c.convo = "none"; c.upgradedTo = "mls-chat-1"; c.type = 4011;
    QTest::newRow("control for an upgraded chat is only attached") << c << true << false << QStringList{"attach"} << none << QString();

    // Own devices, edits, placeholders, odd senders.
    c = {}; c.vGroupID = kBobDm; c.sender = "self"; c.fromSelfDevice = true; c.outboxType = 1000;
    QTest::newRow("text from another own device keeps the outbox copy") << c << true << false
        << QStringList{"addOutbox", "remove", "reap"} << QStringList{"typing"} << QString();
    c = {}; c.vGroupID = kBobDm; c.sender = "self"; c.fromSelfDevice = true; c.type = 9000; c.outboxType = 9000;
    QTest::newRow("edit from another own device removes both copies") << c << true << false
        << QStringList{"remove", "removeOutbox", "reapOutbox", "reap"} << QStringList{"edit"} << QString();
    c = {}; c.vGroupID = kBobDm; c.type = 9000;
    QTest::newRow("received edit is offered, then removed") << c << true << false << dropped << QStringList{"edit"} << QString();
    c = {}; c.vGroupID = kBobDm; c.msgClass = 0;
    QTest::newRow("decryption placeholder is stored, offered to nobody") << c << true << false << QStringList{"add"} << none << QString();
    c = {}; c.sender = "none";
    QTest::newRow("message without a sender") << c << false << false << dropped << none
        << "MESSAGE COMMIT: ignoring message from invalid sender: <unknown user>";
    c = {}; c.type = 12345;
    QTest::newRow("message of no known class") << c << false << false << dropped << none
        << "MESSAGE COMMIT: Invalid/Unsupported message class, Protobuf = text: <body>";
    c = {}; c.vGroupID = kBobDm; c.type = 8000;
    QTest::newRow("location goes to the location manager") << c << true << false << QStringList{"add"} << QStringList{"location"} << QString();
    c = {}; c.type = 7001;
    QTest::newRow("call control goes to the call manager") << c << true << false << QStringList{"add"} << QStringList{"call"} << QString();

    // Runtime mode 2: nothing is validated or offered, only finished.
    c = {}; c.mode = 2; c.sender = "other";
    QTest::newRow("mode 2: text from anyone stays") << c << true << false << none << none << QString();
    c = {}; c.mode = 2; c.type = 4006;
    QTest::newRow("mode 2: recovery traffic is still removed") << c << true << false << dropped << none << QString();
}

void tst_KorvoInboxRouter::routing()
{
    QFETCH(RoutingCase, c);
    QFETCH(bool, accepted);
    QFETCH(bool, needsRecovery);
    QFETCH(QStringList, effects);
    QFETCH(QStringList, offered);
    QFETCH(QString, log);

    if (c.mode != KorvoMsgSubscriberMgr::kNoManagersMode) {
        RoutingFixture probe(c);
        KorvoInboxFacts facts = RoutingFixture::factsOf(c);
        if (facts.msgClass == 8)
            facts.msgClass = KorvoMessage::msgClassForType(facts.msgType);
        KorvoInboxRouter router(probe.registry, probe.model, probe.options);
        QCOMPARE(router.validateInboxMessage(facts), accepted);
        QCOMPARE(facts.needsRoomRecovery, needsRecovery);
    }

    RoutingFixture fixture(c);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    KorvoInboxRouter router(fixture.registry, fixture.model, fixture.options);
    LogCapture capture;
    QVERIFY(router.processInbox(facts));

    QCOMPARE(fixture.model.effects, effects);
    QCOMPARE(fixture.offeredNames(), offered);
    if (!log.isEmpty())
        QVERIFY2(capture.contains(log), qPrintable(capture.lines().join('\n')));
    QCOMPARE(fixture.room->queuedSendRecoveryRequests().contains(c.vGroupID), needsRecovery && c.roomMgrQueues);
    if (!c.withRoomMgr)
        QCOMPARE(fixture.oneToOne.queuedSendRecoveryRequests().contains(c.vGroupID), needsRecovery);
    if (fixture.model.creators.contains(c.vGroupID))
        QCOMPARE(fixture.model.creators.value(c.vGroupID), facts.senderUserId);
    for (const RecordingSubscriber *manager : {&fixture.typing, &fixture.edit, &fixture.oneToOne})
        for (bool fromSelf : manager->fromSelfSeen)
            QCOMPARE(fromSelf, c.fromSelfDevice);
}

void tst_KorvoInboxRouter::failingManagerDoesNotStopTheOthers()
{
    RoutingCase c;
    RoutingFixture fixture(c);
    RecordingSubscriber failing("failing", {1000}, {}, false);
    RecordingSubscriber after("after", {1000});
    fixture.registry.append(&failing);
    fixture.registry.append(&after);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    KorvoInboxRouter router(fixture.registry, fixture.model, fixture.options);
    LogCapture capture;
    router.processInbox(facts);
    QCOMPARE(capture.lines(QtCriticalMsg), QStringList{"MESSAGE COMMIT: Failure dispatching inbox to subscriber."});
    QCOMPARE(failing.offered.size(), 1);
    QCOMPARE(after.offered.size(), 1);
    QCOMPARE(fixture.typing.offered.size(), 1);
}

void tst_KorvoInboxRouter::registryRoutesThroughTheInstalledModel()
{
    RoutingCase c;
    RoutingFixture fixture(c);
    fixture.model.nextFacts = RoutingFixture::factsOf(c);
    auto *message = reinterpret_cast<KorvoMessage *>(&fixture); // handed on, never read here
    {
        LogCapture capture;
        QVERIFY(fixture.registry.processInbox(message));
        QVERIFY(capture.contains("MESSAGE COMMIT: no message or no inbox model, message not routed."));
        QVERIFY(fixture.typing.offered.isEmpty());
    }
    fixture.registry.setInboxModel(&fixture.model, fixture.options);
    QVERIFY(fixture.registry.processInbox(message));
    QCOMPARE(fixture.typing.offered.size(), 1);
    QVERIFY(fixture.typing.offered.first() == message);
    QCOMPARE(fixture.model.convos.value(kRoom).changeState, 2);
}

void tst_KorvoInboxRouter::createdOneToOneAnnouncesRetentionASecondEarlier()
{
    RoutingCase c;
    c.vGroupID = kBobDm;
    c.convo = "none";
    RoutingFixture fixture(c);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    KorvoInboxRouter(fixture.registry, fixture.model, fixture.options).processInbox(facts);
    QCOMPARE(fixture.model.retentionMoment, qint64(facts.timestamp) - 1);
    QCOMPARE(fixture.model.convos.value(kBobDm).changeState, 1);
}

void tst_KorvoInboxRouter::recoveryStampsTheConversation()
{
    RoutingCase c;
    c.sender = "other";
    c.roomSynced = false;
    RoutingFixture fixture(c);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    KorvoInboxRouter(fixture.registry, fixture.model, fixture.options).processInbox(facts);
    QCOMPARE(fixture.model.lastRecover, fixture.model.nowSeconds());
}

void tst_KorvoInboxRouter::recoveryWithoutAnyRecoveryManagerOnlyLogs()
{
    RoutingCase c;
    c.convo = "none";
    c.withRoomMgr = false;
    RoutingFixture fixture(c);
    fixture.registry.remove(&fixture.oneToOne);
    QCOMPARE(fixture.registry.recoveryMgr(), nullptr);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    LogCapture capture;
    KorvoInboxRouter(fixture.registry, fixture.model, fixture.options).processInbox(facts);
    QVERIFY(facts.needsRoomRecovery);
    QVERIFY(capture.contains(QStringLiteral("MESSAGE COMMIT: SECURE ROOM MANAGER - Not initialized.")));
    QVERIFY(!fixture.model.effects.contains(QStringLiteral("recover")));
}

void tst_KorvoInboxRouter::visibleTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("visibleWithoutEdits");
    QTest::newRow("text") << 1000 << true << true;
    QTest::newRow("create room") << 4001 << true << true;
    QTest::newRow("delete room") << 4005 << false << true;
    QTest::newRow("recovery request") << 4006 << false << false;
    QTest::newRow("delete message") << 4011 << false << true;
    QTest::newRow("sync attributes") << 4013 << false << false;
    QTest::newRow("notification info") << 4017 << false << true;
    QTest::newRow("retention") << 4999 << true << true;
    QTest::newRow("edit") << 9000 << false << true;
    QTest::newRow("reaction") << 9100 << false << true;
    QTest::newRow("read receipt") << 9200 << false << false;
}

void tst_KorvoInboxRouter::visibleTypes()
{
    QFETCH(int, type);
    QFETCH(bool, visible);
    QFETCH(bool, visibleWithoutEdits);
    QCOMPARE(KorvoInboxRouter::isVisibleType(type, false), visible);
    QCOMPARE(KorvoInboxRouter::isVisibleType(type, true), visibleWithoutEdits);
}

void tst_KorvoInboxRouter::userDataRedactedInProduction()
{
    RoutingCase c;
    c.vGroupID = kBobDm;
    c.sender = "other";
    RoutingFixture fixture(c);
    KorvoInboxFacts facts = RoutingFixture::factsOf(c);
    KorvoLog::setProduction(true);
    LogCapture capture;
    KorvoInboxRouter(fixture.registry, fixture.model, fixture.options).processInbox(facts);
    KorvoLog::setProduction(false);
    const QString line = capture.lines().filter("not in 1-To-1").value(0);
    QVERIFY(line.startsWith("MESSAGE COMMIT: ignoring message from sender, not in 1-To-1: <redacted>\n1-To-1 Info: (<redacted>, D-bob@x)"));
    QVERIFY(!line.contains("carol") && !line.contains("Title"));
}

QTEST_GUILESS_MAIN(tst_KorvoInboxRouter)
#include "tst_KorvoInboxRouter.moc"
