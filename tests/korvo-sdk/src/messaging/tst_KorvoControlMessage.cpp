// Control messages of one-to-one conversations and own-device settings: the
// name tables, building and writing each kind, the round trip through bytes
// and the factory, the wire form against protoc, and what the factory refuses.
#include "ConvoTestSupport.h"

#include "messaging/KorvoControlMessage.h"
#include "messaging/KorvoGroupControlDeleteMessage.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messaging/KorvoGroupControlMessageAttributes.h"
#include "messaging/KorvoGroupControlModifyNotificationInfo.h"
#include "messaging/KorvoGroupControlModifyPrivateProperty.h"
#include "messaging/KorvoIdentityWarning.h"

#include "formats/MessageBodyCodec.h"
#include "process/KorvoLog.h"
#include "support/LogCapture.h"

#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace KorvoCore;

namespace {

const QString kBob = QStringLiteral("bob@example.com");
const QString kUnknown = QStringLiteral("UNKNOWN CONTROL MESSAGE");

enum Kind { DeleteRoom, DeleteMsg, Attributes, Pinned, Notification, Warning };

// Serialises and parses again, as a receiver sees the body.
MessageBody throughBytes(const MessageBody &body)
{
    bool ok = false;
    const QByteArray bytes = MessageBodyCodec::serialize(body, &ok);
    MessageBody parsed;
    if (!ok || !MessageBodyCodec::parse(bytes, &parsed))
        qWarning() << "body did not survive the wire";
    return parsed;
}

QByteArray protocDecode(const QByteArray &bytes, bool *ok)
{
    QProcess p;
    p.start(qEnvironmentVariable("KORVO_PROTOC"),
            {QStringLiteral("--decode=MessageBody"), QStringLiteral("-I") + qEnvironmentVariable("KORVO_PROTO_DIR"),
             QStringLiteral("MessageBody.proto")});
    p.write(bytes);
    p.closeWriteChannel();
    *ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

QByteArray golden(const QString &name)
{
    QFile f(QStringLiteral(KORVO_CONTROL_GOLDEN_DIR) + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_KorvoControlMessage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typeNames_data();
    void typeNames();
    void typeFromName_data();
    void typeFromName();

    void roundTrip_data();
    void roundTrip();
    void oneToOneTarget_data();
    void oneToOneTarget();
    void emptyOneToOneLogsRedactedId();
    void mlsChatId_data();
    void mlsChatId();
    void propertyClassesWriteOnlyWhatIsSet();
    void receivedPropertiesAreNeverValid();
    void identityWarningText();
    void systemTexts_data();
    void systemTexts();
    void goldenWireForm_data();
    void goldenWireForm();
    void factoryRefuses_data();
    void factoryRefuses();
    void unknownWarningTypeStaysUnknown();

private:
    KorvoConvo *convo(const QString &vGroupID, const QList<KorvoUser *> &members, bool isMLS = false);
    std::unique_ptr<KorvoControlMessage> build(int kind, KorvoConvo *c);
    KorvoControlMessage *parse(const MessageBody &body, const QString &vGroupID)
    {
        return KorvoControlMessage::fromMessageBody(body, vGroupID, m_fx->session.get());
    }

    std::unique_ptr<ConvoTestFixture> m_fx;
    KorvoUser *m_bob = nullptr;
};

// One database for the whole program: opening an encrypted one per row
// would cost most of the run.
void tst_KorvoControlMessage::initTestCase()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_bob = m_fx->user(kBob);
    QVERIFY(m_bob);
}

void tst_KorvoControlMessage::cleanupTestCase()
{
    m_fx.reset();
}

void tst_KorvoControlMessage::init()
{
    KorvoLog::setProduction(false);
}

void tst_KorvoControlMessage::cleanup()
{
    // Each row starts without conversations.
    ConvoTestFixture::clearConvos();
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DELETE FROM Korvo_ConvoUser")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DELETE FROM Korvo_Convo")));
    KorvoLog::resetProduction();
}

KorvoConvo *tst_KorvoControlMessage::convo(const QString &vGroupID, const QList<KorvoUser *> &members, bool isMLS)
{
    // The conversation list owns it; the fixture clears the list.
    return new KorvoConvo(m_fx->session.get(), vGroupID, QString(), members, 3600, 0, false, isMLS, true);
}

std::unique_ptr<KorvoControlMessage> tst_KorvoControlMessage::build(int kind, KorvoConvo *c)
{
    const KorvoUserSession *s = m_fx->session.get();
    switch (kind) {
    case DeleteRoom:
        return std::make_unique<KorvoGroupControlDeleteSecureRoom>(s, c);
    case DeleteMsg:
        return std::make_unique<KorvoGroupControlDeleteMessage>(s, c, QStringLiteral("m-42"), true);
    case Attributes:
        return std::make_unique<KorvoGroupControlMessageAttributes>(
            s, c, QList<KorvoMessageAttributes>{{QStringLiteral("m-1"), true}, {QStringLiteral("m-2"), false}});
    case Pinned: {
        auto m = std::make_unique<KorvoGroupControlModifyPrivateProperty>(s);
        m->vGroupID = c->vGroupID;
        m->setPinned(true);
        return m;
    }
    case Notification: {
        auto m = std::make_unique<KorvoGroupControlModifyNotificationInfo>(s);
        m->vGroupID = c->vGroupID;
        m->setPreferences(Q_UINT64_C(0xFFFFFFFFFFFFFFFF));
        m->setMuteExpiration(-1);
        return m;
    }
    case Warning: {
        MessageBody_Control_IdentityWarning w;
        w.set_uname(kBob.toStdString());
        w.set_domain("example.com");
        w.set_type(MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED);
        return std::make_unique<KorvoIdentityWarning>(s, w, c->vGroupID);
    }
    }
    return nullptr;
}

void tst_KorvoControlMessage::typeNames_data()
{
    QTest::addColumn<int>("ctlMsgType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("msgTypeName");

    QTest::newRow("none") << 0 << kUnknown << 0 << kUnknown;
    QTest::newRow("getcontext has no stored name") << 5 << kUnknown << 4008 << kUnknown;
    QTest::newRow("delete room") << 6 << "delete room" << 4005 << "delete room";
    QTest::newRow("recall/delete") << 7 << "recall/delete message" << 4011 << "recall/delete message";
    QTest::newRow("history request") << 12 << "history request" << 4010 << kUnknown;
    QTest::newRow("attributes keep their spelling") << 14 << "message attibutes" << 4012 << "message attibutes";
    QTest::newRow("sync request") << 15 << "sync msgs attributes request" << 4013
                                  << "sync msgs attributes request";
    QTest::newRow("private property") << 16 << "modify private property" << 4014 << "modify private property";
    QTest::newRow("data retention has no name") << 17 << kUnknown << 4999 << kUnknown;
    QTest::newRow("identity warning") << 18 << "identity warning" << 5000 << "identity warning";
    QTest::newRow("notification info") << 19 << "modify notification info" << 4017 << "modify notification info";
    QTest::newRow("past the table") << 20 << kUnknown << 4018 << kUnknown;
    QTest::newRow("negative") << -1 << kUnknown << -1 << kUnknown;
}

void tst_KorvoControlMessage::typeNames()
{
    QFETCH(int, ctlMsgType);
    QFETCH(QString, name);
    QFETCH(int, msgType);
    QFETCH(QString, msgTypeName);
    QCOMPARE(KorvoControlMessage::typeName(ctlMsgType), name);
    QCOMPARE(KorvoControlMessage::msgTypeName(msgType), msgTypeName);
}

void tst_KorvoControlMessage::typeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ctlMsgType");
    QTest::newRow("getcontext") << "getcontext" << 5;
    QTest::newRow("misspelt attributes") << "message attibutes" << 14;
    QTest::newRow("correct spelling is unknown") << "message attributes" << 0;
    QTest::newRow("notification info") << "modify notification info" << 19;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("other capitals") << "Create Room" << 0;
    QTest::newRow("trailing space") << "delete room " << 0;
    QTest::newRow("the unknown name") << kUnknown << 0;
}

void tst_KorvoControlMessage::typeFromName()
{
    QFETCH(QString, name);
    QFETCH(int, ctlMsgType);
    QCOMPARE(KorvoControlMessage::typeFromName(name), ctlMsgType);
}

void tst_KorvoControlMessage::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("ctlMsgType");
    QTest::addColumn<bool>("validAfterParse");

    QTest::newRow("delete room") << int(DeleteRoom) << false << 6 << true;
    QTest::newRow("delete room, hidden") << int(DeleteRoom) << true << 6 << true;
    QTest::newRow("recall message") << int(DeleteMsg) << false << 7 << true;
    QTest::newRow("attributes, hidden") << int(Attributes) << true << 14 << true;
    QTest::newRow("pinned") << int(Pinned) << true << 16 << false;
    QTest::newRow("notification info") << int(Notification) << false << 19 << false;
    QTest::newRow("identity warning") << int(Warning) << false << 18 << true;
}

// Built, checked, written, sent as bytes and parsed back to the same class
// with the same fields.
void tst_KorvoControlMessage::roundTrip()
{
    QFETCH(int, kind);
    QFETCH(bool, hidden);
    QFETCH(int, ctlMsgType);
    QFETCH(bool, validAfterParse);

    KorvoConvo *dm = convo(QStringLiteral("dm-bob"), {m_bob});
    std::unique_ptr<KorvoControlMessage> sent = build(kind, dm);
    QCOMPARE(sent->ctlMsgType, ctlMsgType);
    QVERIFY(sent->isValid());
    sent->setHidden(hidden);
    QCOMPARE(sent->messageBody.ishidden(), hidden);
    QCOMPARE(QString::fromStdString(sent->messageBody.senderusername()), m_fx->session->userName());

    const MessageBody received = throughBytes(sent->messageBody);
    std::unique_ptr<KorvoControlMessage> got(parse(received, QStringLiteral("dm-bob")));
    QVERIFY(got);
    QCOMPARE(got->metaObject()->className(), "KorvoCore::KorvoControlMessage");
    QCOMPARE(got->ctlMsgType, ctlMsgType);
    QCOMPARE(got->vGroupID, QStringLiteral("dm-bob"));
    QCOMPARE(got->hidden, hidden);
    QCOMPARE(got->isValid(), validAfterParse);
    QVERIFY(got->messageBody.ByteSizeLong() == 0);

    switch (kind) {
    case DeleteRoom: {
        auto *d = dynamic_cast<KorvoGroupControlDeleteSecureRoom *>(got.get());
        QVERIFY(d);
        QVERIFY(!d->convo);
        break;
    }
    case DeleteMsg: {
        auto *d = dynamic_cast<KorvoGroupControlDeleteMessage *>(got.get());
        QVERIFY(d);
        QCOMPARE(d->msgID, QStringLiteral("m-42"));
        QCOMPARE(d->isRecallMsg, true);
        QVERIFY(!d->convo);
        break;
    }
    case Attributes: {
        auto *a = dynamic_cast<KorvoGroupControlMessageAttributes *>(got.get());
        QVERIFY(a);
        QCOMPARE(a->attributes, static_cast<KorvoGroupControlMessageAttributes *>(sent.get())->attributes);
        break;
    }
    case Pinned: {
        auto *p = dynamic_cast<KorvoGroupControlModifyPrivateProperty *>(got.get());
        QVERIFY(p);
        QCOMPARE(p->pinned, true);
        QCOMPARE(p->hasPinned, false);
        break;
    }
    case Notification: {
        auto *n = dynamic_cast<KorvoGroupControlModifyNotificationInfo *>(got.get());
        QVERIFY(n);
        QCOMPARE(n->preferences, Q_UINT64_C(0xFFFFFFFFFFFFFFFF));
        QCOMPARE(n->muteExpiration, qint64(-1));
        QVERIFY(!n->hasPreferences && !n->hasMuteExpiration);
        break;
    }
    case Warning: {
        auto *w = dynamic_cast<KorvoIdentityWarning *>(got.get());
        QVERIFY(w);
        QCOMPARE(w->uname, kBob);
        QCOMPARE(w->domain, QStringLiteral("example.com"));
        QCOMPARE(w->warningType, int(MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED));
        QCOMPARE(w->user, m_bob);
        break;
    }
    }
}

void tst_KorvoControlMessage::oneToOneTarget_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("targeted");
    for (int kind : {int(DeleteRoom), int(DeleteMsg), int(Attributes)}) {
        const QByteArray name = QByteArray::number(kind);
        QTest::newRow("one-to-one " + name) << kind << "dm-bob" << true;
        QTest::newRow("room " + name) << kind << "Sroom" << false;
        QTest::newRow("group " + name) << kind << "Ggroup" << false;
    }
    // The settings classes go to the user's own devices: never a target.
    QTest::newRow("pinned in one-to-one") << int(Pinned) << "dm-bob" << false;
    QTest::newRow("notification in one-to-one") << int(Notification) << "dm-bob" << false;
}

void tst_KorvoControlMessage::oneToOneTarget()
{
    QFETCH(int, kind);
    QFETCH(QString, vGroupID);
    QFETCH(bool, targeted);
    std::unique_ptr<KorvoControlMessage> m = build(kind, convo(vGroupID, {m_bob}));
    m->setHidden(false);
    QCOMPARE(m->messageBody.targetusers_size(), targeted ? 1 : 0);
    if (targeted)
        QCOMPARE(QString::fromStdString(m->messageBody.targetusers(0)), kBob);
}

void tst_KorvoControlMessage::emptyOneToOneLogsRedactedId()
{
    const QString id = QStringLiteral("0123456789abcdefghij");
    KorvoConvo *empty = convo(id, {});
    struct Row { int kind; const char *text; };
    const Row rows[] = {{DeleteRoom, "DELETE ROOM MESSAGE: Error - empty all users for"},
                        {DeleteMsg, "RECALL/DELETE MESSAGE: Error - empty all users for"},
                        {Attributes, "MSG ATTRIBUTES MESSAGE: Error - empty all users for"}};
    for (const Row &row : rows) {
        for (bool production : {true, false}) {
            KorvoLog::setProduction(production);
            LogCapture log;
            std::unique_ptr<KorvoControlMessage> m = build(row.kind, empty);
            m->setHidden(false);
            QCOMPARE(m->messageBody.targetusers_size(), 0);
            QVERIFY(m->messageBody.control().action_case() != MessageBody_Control::ACTION_NOT_SET);
            const QStringList critical = log.lines(QtCriticalMsg);
            QCOMPARE(critical.size(), 1);
            QVERIFY2(critical.first().contains(QLatin1String(row.text)), qPrintable(critical.first()));
            const QString shown = production ? id.left(15) : id;
            QVERIFY(critical.first().endsWith(QLatin1Char(' ') + shown));
        }
    }
}

void tst_KorvoControlMessage::mlsChatId_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("isMLS");
    QTest::addColumn<QString>("chatId");
    QTest::newRow("MLS room drops its first letter") << "Sroom7" << true << "room7";
    QTest::newRow("MLS group drops its first letter") << "Gteam" << true << "team";
    QTest::newRow("MLS one-to-one") << "dm-mls" << true << "dm-mls";
    QTest::newRow("legacy room has none") << "Sroom8" << false << "";
}

void tst_KorvoControlMessage::mlsChatId()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, isMLS);
    QFETCH(QString, chatId);
    KorvoConvo *c = convo(vGroupID, {m_bob}, isMLS);
    for (int kind : {int(DeleteMsg), int(Attributes)}) {
        std::unique_ptr<KorvoControlMessage> m = build(kind, c);
        m->setHidden(false);
        const MessageBody_Control &control = m->messageBody.control();
        const bool has = kind == DeleteMsg ? control.deletemsgrequest().has_chatid()
                                           : control.messageattributesmsg().has_chatid();
        const std::string value = kind == DeleteMsg ? control.deletemsgrequest().chatid()
                                                    : control.messageattributesmsg().chatid();
        QCOMPARE(has, !chatId.isEmpty());
        QCOMPARE(QString::fromStdString(value), chatId);
    }
}

void tst_KorvoControlMessage::propertyClassesWriteOnlyWhatIsSet()
{
    const KorvoUserSession *s = m_fx->session.get();
    KorvoGroupControlModifyPrivateProperty bare(s);
    QCOMPARE(bare.ctlMsgType, 16);
    QVERIFY(bare.vGroupID.isEmpty());
    QVERIFY(!bare.isValid());
    bare.setHidden(false);
    QVERIFY(bare.messageBody.has_control());
    QCOMPARE(bare.messageBody.control().action_case(), MessageBody_Control::ACTION_NOT_SET);

    KorvoGroupControlModifyPrivateProperty unpinned(s);
    unpinned.setPinned(false);
    QVERIFY(unpinned.isValid());
    unpinned.setHidden(false);
    QVERIFY(unpinned.messageBody.control().privateproperties().has_pinned());
    QCOMPARE(unpinned.messageBody.control().privateproperties().pinned(), false);

    KorvoGroupControlModifyNotificationInfo none(s);
    QCOMPARE(none.ctlMsgType, 19);
    none.setHidden(false);
    QCOMPARE(none.messageBody.control().action_case(), MessageBody_Control::ACTION_NOT_SET);

    // Only the mute expiry: written, but not valid to send.
    KorvoGroupControlModifyNotificationInfo muteOnly(s);
    muteOnly.setMuteExpiration(0);
    QVERIFY(!muteOnly.isValid());
    muteOnly.setHidden(false);
    const NotificationInfo &info = muteOnly.messageBody.control().notificationinfo();
    QVERIFY(info.has_muteexpiration());
    QVERIFY(!info.has_preferences());

    KorvoGroupControlModifyNotificationInfo prefsOnly(s);
    prefsOnly.setPreferences(8);
    QVERIFY(!prefsOnly.isValid());
    prefsOnly.setMuteExpiration(1700000000);
    QVERIFY(prefsOnly.isValid());
}

void tst_KorvoControlMessage::receivedPropertiesAreNeverValid()
{
    MessageBody body;
    body.mutable_control()->mutable_privateproperties();
    std::unique_ptr<KorvoControlMessage> absent(parse(body, QStringLiteral("dm-bob")));
    auto *p = dynamic_cast<KorvoGroupControlModifyPrivateProperty *>(absent.get());
    QVERIFY(p);
    QVERIFY(!p->pinned && !p->hasPinned && !p->isValid());

    MessageBody notification;
    notification.mutable_control()->mutable_notificationinfo()->set_preferences(3);
    std::unique_ptr<KorvoControlMessage> got(parse(notification, QStringLiteral("dm-bob")));
    auto *n = dynamic_cast<KorvoGroupControlModifyNotificationInfo *>(got.get());
    QVERIFY(n);
    QCOMPARE(n->preferences, quint64(3));
    QCOMPARE(n->muteExpiration, qint64(0));
    QVERIFY(!n->isValid());
}

void tst_KorvoControlMessage::identityWarningText()
{
    m_bob->setFirstName(QStringLiteral("Bob"));
    m_bob->setLastName(QStringLiteral("Builder"));
    struct Row { QString alias; KorvoUser *user; QString text; };
    const Row rows[] = {
        {kBob, m_bob, QStringLiteral("Secuity key has change for Bob Builder")},
        {QStringLiteral("carol@example.com"), nullptr, QStringLiteral("Secuity key has change for carol@example.com")},
        {QString(), nullptr, QStringLiteral("Secuity key has change for ")},
    };
    for (const Row &row : rows) {
        MessageBody body;
        MessageBody_Control_IdentityWarning *w = body.mutable_control()->mutable_identitywarning();
        if (!row.alias.isNull())
            w->set_uname(row.alias.toStdString());
        std::unique_ptr<KorvoControlMessage> got(parse(throughBytes(body), QStringLiteral("dm-bob")));
        auto *warning = dynamic_cast<KorvoIdentityWarning *>(got.get());
        QVERIFY(warning);
        QCOMPARE(warning->user, row.user);
        QCOMPARE(warning->systemText(QStringLiteral("ignored")), row.text);
    }
}

void tst_KorvoControlMessage::systemTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<QString>("text");
    QTest::newRow("deleted conversation") << int(DeleteRoom) << "dm-bob" << "Ann has deleted this conversation.";
    QTest::newRow("deleted room") << int(DeleteRoom) << "Sroom" << "Ann has deleted this room.";
    QTest::newRow("deleted group") << int(DeleteRoom) << "Gteam" << "Ann has deleted this group.";
    QTest::newRow("recall shows nothing") << int(DeleteMsg) << "dm-bob" << "";
    QTest::newRow("attributes show nothing") << int(Attributes) << "dm-bob" << "";
    QTest::newRow("pinned shows nothing") << int(Pinned) << "dm-bob" << "";
    QTest::newRow("notification shows nothing") << int(Notification) << "dm-bob" << "";
}

void tst_KorvoControlMessage::systemTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, vGroupID);
    QFETCH(QString, text);
    std::unique_ptr<KorvoControlMessage> m = build(kind, convo(vGroupID, {m_bob}));
    QCOMPARE(m->systemText(QStringLiteral("Ann")), text);
}

void tst_KorvoControlMessage::goldenWireForm_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("golden");
    QTest::newRow("4011 recall in a one-to-one conversation") << int(DeleteMsg) << "control_4011.txt";
    QTest::newRow("4014 pin") << int(Pinned) << "control_4014.txt";
}

// The bytes decoded by protoc itself, against texts typed from the format.
void tst_KorvoControlMessage::goldenWireForm()
{
    QFETCH(int, kind);
    QFETCH(QString, golden);
    std::unique_ptr<KorvoControlMessage> m = build(kind, convo(QStringLiteral("dm-bob"), {m_bob}));
    m->setHidden(kind == Pinned);
    bool ok = false;
    const QByteArray bytes = MessageBodyCodec::serialize(m->messageBody, &ok);
    QVERIFY(ok);
    const QByteArray decoded = protocDecode(bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(QString::fromUtf8(decoded), QString::fromUtf8(::golden(golden)));
}

void tst_KorvoControlMessage::factoryRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logLine");

    const auto encode = [](void (*fill)(MessageBody *)) {
        MessageBody body;
        fill(&body);
        return QByteArray::fromStdString(body.SerializePartialAsString());
    };
    const QString notControl = QStringLiteral("CONTROL MESSAGE: Error - Protocol Buffer Unknown Message Type. Protobuf =");
    const QString noKind = QStringLiteral("CONTROL MESSAGE: Error - Protocol Buffer Unknown Control Message Type. Protobuf =");

    QTest::newRow("empty body") << QByteArray() << notControl;
    QTest::newRow("text body") << encode([](MessageBody *b) { b->mutable_text()->set_text("hello"); }) << notControl;
    QTest::newRow("control without action") << encode([](MessageBody *b) { b->mutable_control(); }) << noKind;
    QTest::newRow("attribute sync request")
        << encode([](MessageBody *b) { b->mutable_control()->mutable_messageattributessyncrequest(); }) << noKind;
    QTest::newRow("room state update")
        << encode([](MessageBody *b) { b->mutable_control()->mutable_update()->set_justcreated(true); }) << noKind;
    QTest::newRow("leave") << encode([](MessageBody *b) { b->mutable_control()->mutable_leave(); }) << noKind;
    // Recovery requests and responses are built (see the room recovery
    // tests); the room key pair is not.
    QTest::newRow("room key request")
        << encode([](MessageBody *b) { b->mutable_control()->mutable_roomkeyrequest()->set_roomid("r"); }) << noKind;
    QTest::newRow("room key response")
        << encode([](MessageBody *b) { b->mutable_control()->mutable_roomkeyresponse()->set_roomkey("k"); })
        << noKind;
    // An action number this build does not know arrives as unknown fields.
    QTest::newRow("future action") << QByteArray::fromHex("2203a00100") << noKind;
}

// Refused bodies give null, one debug line naming why, and no key material.
void tst_KorvoControlMessage::factoryRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logLine);
    MessageBody body;
    QVERIFY(MessageBodyCodec::parse(bytes, &body));
    LogCapture log;
    std::unique_ptr<KorvoControlMessage> got(parse(body, QStringLiteral("dm-bob")));
    QVERIFY(!got);
    QCOMPARE(log.count(logLine), 1);
    QVERIFY(!log.lines().join('\n').contains(QLatin1String("hello")));
}

void tst_KorvoControlMessage::unknownWarningTypeStaysUnknown()
{
    // control { identityWarning { type: 9, uname: "x" } }: no type has the number 9.
    MessageBody body;
    QVERIFY(MessageBodyCodec::parse(QByteArray::fromHex("220762050809120178"), &body));
    std::unique_ptr<KorvoControlMessage> got(parse(body, QStringLiteral("dm-bob")));
    auto *warning = dynamic_cast<KorvoIdentityWarning *>(got.get());
    QVERIFY(warning);
    QCOMPARE(warning->uname, QStringLiteral("x"));
    QCOMPARE(warning->warningType, int(MessageBody_Control_IdentityWarning::UNKNOWN));
    QVERIFY(!warning->user);
}

QTEST_MAIN(tst_KorvoControlMessage)
#include "tst_KorvoControlMessage.moc"
