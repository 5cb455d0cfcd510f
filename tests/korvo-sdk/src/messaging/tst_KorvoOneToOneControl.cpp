// Applying control messages to one-to-one conversations: which types the
// one-to-one side claims, which sender may apply which kind, what reaches
// the conversation handlers, and input that must change nothing.
#include "ConvoTestSupport.h"

#include "messaging/KorvoGroupControlDeleteMessage.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messaging/KorvoGroupControlMessageAttributes.h"
#include "messaging/KorvoGroupControlModifyNotificationInfo.h"
#include "messaging/KorvoGroupControlModifyPrivateProperty.h"
#include "messaging/KorvoOneToOneControl.h"
#include "messaging/KorvoOneToOneControlTarget.h"

#include "formats/MessageBodyCodec.h"
#include "support/LogCapture.h"

#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QTest>

#include <memory>

using namespace KorvoCore;

namespace {

// Records each call with what it was given.
class RecordingTarget : public KorvoOneToOneControlTarget
{
public:
    void convoRemoved(const QString &vGroupID, bool byUser, KorvoUser *user) override
    {
        calls << QStringLiteral("convoRemoved");
        lastVGroupID = vGroupID;
        lastByUser = byUser;
        lastSender = user;
    }
    void onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message) override
    {
        calls << QStringLiteral("deleteMessage");
        lastSender = sender;
        lastMsgID = message->msgID;
        lastRecall = message->isRecallMsg;
    }
    void onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message) override
    {
        calls << QStringLiteral("attributes");
        lastSender = sender;
        lastAttributes = message->attributes.size();
    }
    void onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                     KorvoGroupControlModifyPrivateProperty *message,
                                     const ConvoPrivateProperties &properties) override
    {
        Q_UNUSED(message);
        calls << QStringLiteral("privateProperty");
        lastSender = sender;
        lastVGroupID = vGroupID;
        lastHasPinned = properties.has_pinned();
        lastPinned = properties.pinned();
    }
    void onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                      KorvoGroupControlModifyNotificationInfo *message,
                                      const NotificationInfo &info) override
    {
        Q_UNUSED(message);
        calls << QStringLiteral("notificationInfo");
        lastSender = sender;
        lastVGroupID = vGroupID;
        lastHasMute = info.has_muteexpiration();
        lastMute = info.muteexpiration();
    }

    QStringList calls;
    QString lastVGroupID;
    bool lastByUser = true;
    KorvoUser *lastSender = nullptr;
    QString lastMsgID;
    bool lastRecall = false;
    int lastAttributes = -1;
    bool lastHasPinned = false;
    bool lastPinned = false;
    bool lastHasMute = false;
    qint64 lastMute = 0;
};

enum Kind { DeleteRoom, Recall, DeleteOwnCopy, Attributes, Pinned, Notification, Warning };
enum Sender { Self, Peer, Stranger, Nobody };

const QString kDm = QStringLiteral("dm-alice-bob");

struct Built
{
    MessageBody body;
    int msgType = 0;
};

} // namespace

class tst_KorvoOneToOneControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void claims_data();
    void claims();
    void senderRules_data();
    void senderRules();
    void handlersGetTheBodysValues();
    void otherClassesAreLeftAlone();
    void unusableBodiesChangeNothing_data();
    void unusableBodiesChangeNothing();
    void confirmedOwnDeletionFromStoredBytes();

private:
    Built build(int kind);
    KorvoUser *senderFor(int role);

    std::unique_ptr<ConvoTestFixture> m_fx;
    KorvoUser *m_bob = nullptr;
    KorvoConvo *m_dm = nullptr;
};

// One database for the whole program: opening an encrypted one per row
// would cost most of the run.
void tst_KorvoOneToOneControl::initTestCase()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_bob = m_fx->user(QStringLiteral("bob@example.com"));
    QVERIFY(m_bob);
}

void tst_KorvoOneToOneControl::cleanupTestCase()
{
    m_fx.reset();
}

void tst_KorvoOneToOneControl::init()
{
    // The conversation list owns it; the fixture clears the list.
    m_dm = new KorvoConvo(m_fx->session.get(), kDm, QString(), {m_bob}, 3600, 0, false, false, true);
}

void tst_KorvoOneToOneControl::cleanup()
{
    ConvoTestFixture::clearConvos();
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DELETE FROM Korvo_ConvoUser")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DELETE FROM Korvo_Convo")));
}

Built tst_KorvoOneToOneControl::build(int kind)
{
    const KorvoUserSession *s = m_fx->session.get();
    std::unique_ptr<KorvoControlMessage> m;
    Built out;
    switch (kind) {
    case DeleteRoom:
        m = std::make_unique<KorvoGroupControlDeleteSecureRoom>(s, m_dm);
        out.msgType = 4005;
        break;
    case Recall:
    case DeleteOwnCopy:
        m = std::make_unique<KorvoGroupControlDeleteMessage>(s, m_dm, QStringLiteral("m-7"), kind == Recall);
        out.msgType = 4011;
        break;
    case Attributes:
        m = std::make_unique<KorvoGroupControlMessageAttributes>(
            s, m_dm, QList<KorvoMessageAttributes>{{QStringLiteral("m-7"), true}});
        out.msgType = 4012;
        break;
    case Pinned: {
        auto p = std::make_unique<KorvoGroupControlModifyPrivateProperty>(s);
        p->setPinned(true);
        m = std::move(p);
        out.msgType = 4014;
        break;
    }
    case Notification: {
        auto n = std::make_unique<KorvoGroupControlModifyNotificationInfo>(s);
        n->setMuteExpiration(-1);
        n->setPreferences(1);
        m = std::move(n);
        out.msgType = 4017;
        break;
    }
    case Warning:
        out.body.mutable_control()->mutable_identitywarning()->set_uname("bob@example.com");
        out.msgType = 5000;
        return out;
    }
    m->setHidden(false);
    out.body = m->messageBody;
    return out;
}

KorvoUser *tst_KorvoOneToOneControl::senderFor(int role)
{
    switch (role) {
    case Self: return m_fx->self;
    case Peer: return m_bob;
    case Stranger: return m_fx->user(QStringLiteral("mallory@example.com"));
    default: return nullptr;
    }
}

void tst_KorvoOneToOneControl::claims_data()
{
    QTest::addColumn<int>("convoType");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<bool>("claimed");
    for (int type : {4005, 4011, 4012, 4013, 4014, 4017, 4999, 5000}) {
        QTest::addRow("one-to-one %d", type) << 0 << type << true;
        QTest::addRow("room %d", type) << 1 << type << false;
        QTest::addRow("group %d", type) << 2 << type << false;
    }
    QTest::newRow("create room in one-to-one") << 0 << 4001 << false;
    QTest::newRow("leave in one-to-one") << 0 << 4003 << false;
    QTest::newRow("recovery request in one-to-one") << 0 << 4006 << false;
    QTest::newRow("text") << 0 << 1000 << false;
    QTest::newRow("edit") << 0 << 9000 << false;
}

void tst_KorvoOneToOneControl::claims()
{
    QFETCH(int, convoType);
    QFETCH(int, msgType);
    QFETCH(bool, claimed);
    QCOMPARE(KorvoOneToOneControl::claims(convoType, msgType), claimed);
}

void tst_KorvoOneToOneControl::senderRules_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("call");

    const struct { int kind; const char *name; const char *call; } kinds[] = {
        {DeleteRoom, "delete conversation", "convoRemoved"},
        {Recall, "recall", "deleteMessage"},
        {DeleteOwnCopy, "delete own copy", "deleteMessage"},
        {Attributes, "starred flags", "attributes"},
        {Pinned, "pinned", "privateProperty"},
        {Notification, "notifications", "notificationInfo"},
    };
    for (const auto &k : kinds) {
        QTest::addRow("%s from own device", k.name) << k.kind << int(Self) << QString::fromLatin1(k.call);
        // The other party may recall its own message (the receive handler
        // checks ownership) but not delete the conversation or touch the
        // user's own settings.
        const bool peerMay = k.kind == Recall || k.kind == DeleteOwnCopy;
        QTest::addRow("%s from the other party", k.name)
            << k.kind << int(Peer) << (peerMay ? QString::fromLatin1(k.call) : QString());
        QTest::addRow("%s from a third user", k.name) << k.kind << int(Stranger) << QString();
        QTest::addRow("%s from nobody known", k.name) << k.kind << int(Nobody) << QString();
    }
    QTest::newRow("identity warning applies nothing") << int(Warning) << int(Peer) << QString();
}

void tst_KorvoOneToOneControl::senderRules()
{
    QFETCH(int, kind);
    QFETCH(int, sender);
    QFETCH(QString, call);

    RecordingTarget target;
    KorvoOneToOneControl control(m_fx->session.get(), &target);
    const Built built = build(kind);
    KorvoOneToOneControl::Message message;
    message.msgType = built.msgType;
    message.vGroupID = kDm;
    message.body = &built.body;
    message.sender = senderFor(sender);

    LogCapture log;
    QVERIFY(control.processInbox(message));
    QCOMPARE(target.calls, call.isEmpty() ? QStringList() : QStringList{call});
    if (!call.isEmpty())
        QCOMPARE(target.lastSender, message.sender);
    const bool refused = call.isEmpty() && kind != Warning;
    QCOMPARE(log.count(QStringLiteral("ignoring control message from a sender who may not send it")),
             refused ? 1 : 0);
    QVERIFY(!log.lines().join('\n').contains(QLatin1String("example.com")));
}

void tst_KorvoOneToOneControl::handlersGetTheBodysValues()
{
    RecordingTarget target;
    KorvoOneToOneControl control(m_fx->session.get(), &target);
    KorvoOneToOneControl::Message message;
    message.vGroupID = kDm;
    message.sender = m_fx->self;

    const Built pinned = build(Pinned);
    message.msgType = pinned.msgType;
    message.body = &pinned.body;
    QVERIFY(control.processInbox(message));
    QVERIFY(target.lastHasPinned && target.lastPinned);
    QCOMPARE(target.lastVGroupID, kDm);

    const Built notification = build(Notification);
    message.msgType = notification.msgType;
    message.body = &notification.body;
    QVERIFY(control.processInbox(message));
    QVERIFY(target.lastHasMute);
    QCOMPARE(target.lastMute, qint64(-1));

    const Built recall = build(Recall);
    message.msgType = recall.msgType;
    message.body = &recall.body;
    QVERIFY(control.processInbox(message));
    QCOMPARE(target.lastMsgID, QStringLiteral("m-7"));
    QVERIFY(target.lastRecall);

    const Built removal = build(DeleteRoom);
    message.msgType = removal.msgType;
    message.body = &removal.body;
    QVERIFY(control.processInbox(message));
    QCOMPARE(target.lastVGroupID, kDm);
    QCOMPARE(target.lastByUser, false);
    QCOMPARE(target.calls, (QStringList{"privateProperty", "notificationInfo", "deleteMessage", "convoRemoved"}));
}

void tst_KorvoOneToOneControl::otherClassesAreLeftAlone()
{
    RecordingTarget target;
    KorvoOneToOneControl control(m_fx->session.get(), &target);
    const Built removal = build(DeleteRoom);
    KorvoOneToOneControl::Message message;
    message.vGroupID = kDm;
    message.body = &removal.body;
    message.sender = m_fx->self;
    // A stored text class, and a class derived from a text type.
    message.msgClass = 1;
    QVERIFY(control.processInbox(message));
    message.msgClass = 8;
    message.msgType = 1000;
    QVERIFY(control.processInbox(message));
    QVERIFY(target.calls.isEmpty());
}

void tst_KorvoOneToOneControl::unusableBodiesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bodyData");
    MessageBody text;
    text.mutable_text()->set_text("hello");
    MessageBody roomState;
    roomState.mutable_control()->mutable_update()->add_deletedmembers("bb");
    MessageBody noAction;
    noAction.mutable_control();

    QTest::newRow("no bytes") << QByteArray();
    QTest::newRow("truncated") << QByteArray::fromHex("22051a030a");
    QTest::newRow("wrong wire type") << QByteArray::fromHex("2501020304");
    QTest::newRow("text body under a control type")
        << QByteArray::fromStdString(text.SerializeAsString());
    QTest::newRow("room state in a one-to-one conversation")
        << QByteArray::fromStdString(roomState.SerializeAsString());
    QTest::newRow("control without action") << QByteArray::fromStdString(noAction.SerializeAsString());
    // A megabyte of a field this client does not know: parsed, yet no kind.
    MessageBody big;
    big.mutable_control();
    QByteArray oversized = QByteArray::fromStdString(big.SerializeAsString());
    QByteArray junk(1 << 20, 'x');
    QByteArray field = QByteArray::fromHex("fa01");  // field 31, length-delimited
    QByteArray length;
    for (quint32 n = quint32(junk.size()); ; n >>= 7) {
        length.append(char((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
        if (n <= 0x7f)
            break;
    }
    QTest::newRow("oversized unknown field") << oversized + field + length + junk;
}

// Bytes that make no control message: false with the one log line, and no
// handler runs, whoever the sender.
void tst_KorvoOneToOneControl::unusableBodiesChangeNothing()
{
    QFETCH(QByteArray, bodyData);
    RecordingTarget target;
    KorvoOneToOneControl control(m_fx->session.get(), &target);
    KorvoOneToOneControl::Message message;
    message.msgType = 4005;
    message.vGroupID = kDm;
    message.bodyData = bodyData;
    message.sender = m_fx->self;
    LogCapture log;
    QVERIFY(!control.processInbox(message));
    QVERIFY(!control.processSentControlMessage(message));
    QVERIFY(target.calls.isEmpty());
    QCOMPARE(log.count(QStringLiteral("ALLOCATION FAILURE: Failed to create control message, aborting processing.")),
             2);
}

void tst_KorvoOneToOneControl::confirmedOwnDeletionFromStoredBytes()
{
    RecordingTarget target;
    KorvoOneToOneControl control(m_fx->session.get(), &target);
    const Built removal = build(DeleteRoom);
    bool ok = false;
    KorvoOneToOneControl::Message message;
    message.msgType = 4005;
    message.vGroupID = kDm;
    message.bodyData = MessageBodyCodec::serialize(removal.body, &ok);
    QVERIFY(ok);
    const MessageBody unparsed;
    message.body = &unparsed;
    // An outbox record names no sender: the confirmation is the user's own.
    QVERIFY(control.processSentControlMessage(message));
    QCOMPARE(target.calls, QStringList{"convoRemoved"});
    QCOMPARE(target.lastVGroupID, kDm);
    QCOMPARE(target.lastByUser, false);
    QCOMPARE(target.lastSender, m_fx->self);

    // The same bytes received with the other party as sender are refused.
    target.calls.clear();
    message.sender = m_bob;
    QVERIFY(control.processInbox(message));
    QVERIFY(target.calls.isEmpty());
}

QTEST_MAIN(tst_KorvoOneToOneControl)
#include "tst_KorvoOneToOneControl.moc"
