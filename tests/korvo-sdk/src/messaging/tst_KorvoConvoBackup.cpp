// Conversation backup and restore: one-to-one conversations, rooms, groups
// and MLS chats written into a backup record and rebuilt from it in a fresh
// database with the same people.

#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "SessionTestFixture.h"
#include "FakeMessageSession.h"
#include "support/LogCapture.h"

#include "database/KorvoDBAdapter.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoConvoRoomRecovery.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoRoomStateEvent.h"
#include "runtime/KorvoRuntimeSessionHooks.h"
#include "session/KorvoSessionCrypto.h"

#include "ConvoBackup.pb.h"
#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoConvoBackupResult;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;
using KorvoCore::KorvoRoomStateEvent;
using KorvoCore::KorvoUser;

namespace {

constexpr qint32 kBase = 1700000100;
constexpr qint64 kMicros = 1000000;

// A room state that keeps its events in memory and answers the recovery
// questions; each response it takes in is counted.
class RecordedRoomState : public KorvoCore::KorvoConvoRoomState, public KorvoCore::KorvoConvoRoomRecovery
{
public:
    int hasEvents() const override { return int(events.size()); }
    bool applyEvent(std::unique_ptr<KorvoRoomStateEvent> &event) override
    {
        events.push_back(*event);
        event.reset();
        return true;
    }
    bool allEventsComplete() const override { return !events.empty(); }
    void loadAllDbMsgEvents(int) override {}
    void saveAllDbMsgEvents(int) override {}
    QStringList dump() const override { return {}; }

    const KorvoRoomStateEvent *eventForMsgId(const QString &msgId) const override
    {
        for (const KorvoRoomStateEvent &event : events) {
            if (event.msgId == msgId)
                return &event;
        }
        return nullptr;
    }
    void fillRecoveryResponse(MessageBody_Control_StateRecoveryResponse *response) const override
    {
        for (const KorvoRoomStateEvent &event : events) {
            auto *info = response->add_responses();
            info->set_msgid(event.msgId.toStdString());
            info->set_senderapp(event.senderApp.toStdString());
            info->set_senderuser(event.senderUser.toStdString());
            info->set_timestamp(quint64(event.timestamp));
            info->set_type(quint32(event.type));
            info->set_key(event.key.toStdString());
        }
    }
    void applyRecoveryResponse(const MessageBody_Control_StateRecoveryResponse &response) override
    {
        ++appliedResponses;
        for (const auto &info : response.responses()) {
            KorvoRoomStateEvent event;
            event.kind = 1;
            event.msgId = QString::fromStdString(info.msgid());
            event.senderApp = QString::fromStdString(info.senderapp());
            event.senderUser = QString::fromStdString(info.senderuser());
            event.timestamp = qint64(info.timestamp());
            event.type = int(info.type());
            event.key = QByteArray::fromStdString(info.key());
            events.push_back(event);
        }
    }

    std::vector<KorvoRoomStateEvent> events;
    int appliedResponses = 0;
};

class RecordedRoomStates : public KorvoCore::KorvoConvoRoomStateFactory
{
public:
    std::unique_ptr<KorvoCore::KorvoConvoRoomState> create(const QString &) const override
    {
        return std::make_unique<RecordedRoomState>();
    }
};

RecordedRoomState &stateOf(KorvoConvo *convo)
{
    return dynamic_cast<RecordedRoomState &>(convo->roomState());
}

// Recorded control messages keep their rows past expiry.
class SyncHooks : public KorvoCore::KorvoConvoMessageHooks
{
public:
    bool isSyncControlMessage(KorvoConvo *convo, KorvoMessage *message) const override
    {
        return stateOf(convo).eventForMsgId(message->msgId()) != nullptr;
    }
};

class ConvoServices : public FakeMessageServices
{
public:
    KorvoMessageList *messageList(KorvoDBObject *convo) const override { return KorvoConvo::messageListFor(convo); }
};

QByteArray textBody(const QString &text)
{
    MessageBody body;
    body.mutable_text()->set_text(text.toStdString());
    return MessageBodyCodec::serialize(body);
}

QString hexId(int n, int width)
{
    return QStringLiteral("%1").arg(n, width, 16, QLatin1Char('0'));
}

QString userIdOf(const KorvoDBObject *object)
{
    auto *user = qobject_cast<const KorvoUser *>(object);
    return user ? const_cast<KorvoUser *>(user)->userId() : QStringLiteral("<none>");
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

int rowCount(const QString &table, const QString &column, int convoId)
{
    return MessagingTestDatabase::scalar(
               QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3").arg(table, column).arg(convoId))
        .toInt();
}

ConvoBackup parseBackup(const ConvoBackup &backup)
{
    ConvoBackup copy;
    copy.ParseFromString(backup.SerializeAsString());
    return copy;
}

} // namespace

class tst_KorvoConvoBackup : public QObject
{
    Q_OBJECT

private slots:
    void statusLinesBeforeAnyRun();
    void init();
    void cleanup();

    void roundTripIntoFreshDatabase();
    void decodedByProtoc();
    void whatIsWritten();
    void backupFailures_data();
    void backupFailures();
    void restoreSkipsEntries();
    void unknownSenderLeavesNothingBehind();
    void mlsChatIdentifiers_data();
    void mlsChatIdentifiers();
    void serverBackupIgnoresRecoveryResponse();
    void sealedThroughTheSession();

private:
    void setUpEnvironment();
    void tearDownEnvironment();
    void buildFixture();
    KorvoConvo *makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members, const QString &title);
    KorvoInbox *receive(KorvoConvo *convo, KorvoUser *from, const QString &msgID, qint32 type, qint32 seconds,
                        qint32 usec, bool read = false);
    KorvoOutbox *send(KorvoConvo *convo, const QString &msgID, qint32 type, qint32 seconds, qint32 usec);
    void recordEvent(KorvoConvo *convo, const KorvoMessage *message, const QByteArray &key);
    // Every listed conversation as text, its messages read back from the
    // database; settingsOnly: without times, counts and messages.
    QStringList snapshot(bool settingsOnly = false);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    ConvoServices m_services;
    SyncHooks m_hooks;
    RecordedRoomStates m_states;
    KorvoUser *m_bob = nullptr;
    KorvoUser *m_carol = nullptr;
    KorvoUser *m_dave = nullptr;
    QString m_dm, m_room, m_group;
};

void tst_KorvoConvoBackup::statusLinesBeforeAnyRun()
{
    QCOMPARE(KorvoConvo::convoBackupStatusText(), QStringLiteral("Last Convo Backup\t: <not available>"));
    QCOMPARE(KorvoConvo::convoRestoreStatusText(), QStringLiteral("Last Convo Restore\t: <not available>"));
}

void tst_KorvoConvoBackup::init()
{
    if (!m_fx)
        setUpEnvironment();
}

void tst_KorvoConvoBackup::cleanup()
{
    tearDownEnvironment();
}

void tst_KorvoConvoBackup::setUpEnvironment()
{
    KorvoConvo::setRoomStateFactory(&m_states);
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->servicesAbove = &m_services;
    m_messages->sharedContext = m_fx->session->cryptoContext();
    m_messages->usersSession = m_fx->session.get();
    m_messages->self = m_fx->self;
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoConvo::setMessageHooks(&m_hooks);
    KorvoMessage::clearLiveMessages();
    m_bob = m_fx->user(QStringLiteral("bob@example.com"));
    m_carol = m_fx->user(QStringLiteral("carol@example.com"));
    m_dave = m_fx->user(QStringLiteral("dave@example.com"));
    QVERIFY(m_bob && m_carol && m_dave);
}

void tst_KorvoConvoBackup::tearDownEnvironment()
{
    if (!m_fx)
        return;
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageHooks(nullptr);
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
    KorvoConvo::setRoomStateFactory(nullptr);
}

KorvoConvo *tst_KorvoConvoBackup::makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members,
                                            const QString &title)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, title, members, 3600, 0, false, false, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

KorvoInbox *tst_KorvoConvoBackup::receive(KorvoConvo *convo, KorvoUser *from, const QString &msgID, qint32 type,
                                          qint32 seconds, qint32 usec, bool read)
{
    auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, msgID, convo->vGroupID, type, 0, seconds, usec,
                                   QStringLiteral("app-1"), from->userIDHash, 0, from, m_messages.get());
    message->bodyData = textBody(QStringLiteral("from ") + msgID);
    message->destructTime = seconds + 86400;
    message->bor = 0;
    message->isRead = read;
    message->isMsgStarred = msgID.endsWith(QLatin1Char('s'));
    convo->addMessage(message);
    return message;
}

KorvoOutbox *tst_KorvoConvoBackup::send(KorvoConvo *convo, const QString &msgID, qint32 type, qint32 seconds,
                                        qint32 usec)
{
    auto *message = new KorvoOutbox(KorvoMessage::Sent, seconds, usec, type, QByteArray(), QString(), 3600, 0,
                                    m_fx->self->userIDHash, QStringLiteral("app-self"), 0, m_messages.get());
    message->msgID = msgID;
    message->vGroupID = convo->vGroupID;
    message->senderUser = m_fx->self;
    message->bodyData = textBody(QStringLiteral("to ") + msgID);
    message->destructTime = seconds + 3600;
    message->isRead = true; // one's own messages are read
    message->rrReceived = convo->convoType == KorvoConvo::OneToOne;
    message->rrTimestamp = message->rrReceived ? seconds + 5 : 0;
    convo->addMessage(message);
    return message;
}

void tst_KorvoConvoBackup::recordEvent(KorvoConvo *convo, const KorvoMessage *message, const QByteArray &key)
{
    auto event = std::make_unique<KorvoRoomStateEvent>();
    event->kind = 1;
    event->type = message->type;
    event->msgId = message->msgId();
    event->senderApp = QStringLiteral("app-1");
    event->senderUser = m_bob->serverIdHash();
    event->key = key;
    event->timestamp = message->timestamp;
    QVERIFY(convo->applyRoomStateEvent(std::move(event)));
}

// A one-to-one conversation (pinned, synchronised mute, one read and one
// unread message, one sent), a room (moderator, member keys, vault, tags,
// a recorded creation message) and a group (every member a moderator).
void tst_KorvoConvoBackup::buildFixture()
{
    m_dm = KorvoConvo::memberVGroupID({m_fx->self->serverIdHash(), m_bob->serverIdHash()});
    KorvoConvo *dm = makeConvo(m_dm, {m_bob}, QString());
    receive(dm, m_bob, QStringLiteral("dm-1s"), 1000, kBase, 10, true);
    dm->lastReadTimestamp = qint64(kBase) * kMicros + 10;
    receive(dm, m_bob, QStringLiteral("dm-2"), 1000, kBase + 20, 0);
    send(dm, QStringLiteral("dm-3"), 1000, kBase + 30, 999999);
    dm->setPinned(true);
    NotificationInfo mute;
    mute.set_preferences(0x08 | 0x01);
    mute.set_muteexpiration(kBase + 7200);
    QVERIFY(dm->applyNotificationInfo(mute));

    m_room = QStringLiteral("S") + hexId(1, 63);
    KorvoConvo *room = makeConvo(m_room, {m_bob, m_carol}, QStringLiteral("Project room"));
    room->roomPurpose = QStringLiteral("Planning");
    room->addModerator(m_carol, false);
    room->addModerator(m_fx->self, false);
    room->addMemberValidity(m_bob, QByteArray(32, '\x11'));
    room->addMemberValidity(m_carol, QByteArray(32, '\x22'));
    KorvoCore::FileVaultInfo vault;
    vault.guid = QStringLiteral("vault-guid");
    vault.key = QByteArray(32, '\x33');
    vault.fileHash = QStringLiteral("vault-hash");
    room->setFileVault(vault);
    room->tdfTags = QJsonArray{QStringLiteral("secret"), QStringLiteral("team")};
    KorvoInbox *created = receive(room, m_bob, QStringLiteral("room-create"), 4001, kBase + 1, 0);
    recordEvent(room, created, QByteArray(32, '\x44'));
    receive(room, m_carol, QStringLiteral("room-1"), 1000, kBase + 40, 0);
    send(room, QStringLiteral("room-2"), 1000, kBase + 50, 0);
    room->dirty = true;
    room->save();

    m_group = QStringLiteral("G") + hexId(2, 63);
    KorvoConvo *group = makeConvo(m_group, {m_bob, m_dave}, QStringLiteral("Lunch"));
    group->addModerator(m_bob, false);
    group->addModerator(m_dave, false);
    group->addMemberValidity(m_bob, QByteArray(32, '\x55'));
    group->addMemberValidity(m_dave, QByteArray(32, '\x66'));
    KorvoInbox *groupCreated = receive(group, m_dave, QStringLiteral("group-create"), 4001, kBase + 2, 0);
    recordEvent(group, groupCreated, QByteArray(32, '\x77'));
    receive(group, m_dave, QStringLiteral("group-1s"), 1000, kBase + 60, 0);
    group->dirty = true;
    group->save();
}

QStringList tst_KorvoConvoBackup::snapshot(bool settingsOnly)
{
    QStringList lines;
    QStringList keys = KorvoDBCaches::convoList()->keys();
    keys.sort();
    for (const QString &key : keys) {
        auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key));
        if (!convo)
            continue;
        QStringList members, keysText;
        for (KorvoUser *member : convo->memberList()) {
            members << member->userId();
            keysText << member->userId() + QLatin1Char('=')
                            + QString::fromLatin1(convo->memberValidityKey(member->serverIdHash()).toHex());
        }
        lines << QStringLiteral("convo %1 type=%2 title=%3 ttl=%4 bor=%5 purpose=%6 pinned=%7 prefs=%8 mute=%9")
                     .arg(key.left(8))
                     .arg(convo->convoType)
                     .arg(convo->title())
                     .arg(convo->destructTime)
                     .arg(convo->bor)
                     .arg(convo->roomPurpose)
                     .arg(convo->isConvoFlagBit1())
                     .arg(convo->notificationPreferences)
                     .arg(convo->muteExpiration);
        if (!settingsOnly)
            lines << QStringLiteral("  times sorting=%1 read=%2 unread=%3 last=%4")
                     .arg(convo->lastSortingTimestamp.load())
                     .arg(convo->lastReadTimestamp.load())
                     .arg(convo->unreadMessages.load())
                     .arg(convo->lastTimestamp.load());
        lines << QStringLiteral("  members=%1 moderators=%2 master=%3 keys=%4")
                     .arg(sorted(members).join(QLatin1Char(',')), sorted(convo->moderatorIds()).join(QLatin1Char(',')))
                     .arg(convo->masterOfRoom)
                     .arg(sorted(keysText).join(QLatin1Char(',')));
        lines << QStringLiteral("  vault=%1/%2/%3 tags=%4 rows: members=%5 moderators=%6")
                     .arg(convo->fileVault.guid, QString::fromLatin1(convo->fileVault.key.toHex()),
                          convo->fileVault.fileHash,
                          QString::fromUtf8(QJsonDocument(convo->tdfTags).toJson(QJsonDocument::Compact)))
                     .arg(rowCount(QStringLiteral("Korvo_ConvoUser"), QStringLiteral("convo"), convo->id))
                     .arg(rowCount(QStringLiteral("Korvo_RoomMaster"), QStringLiteral("room"), convo->id));
        if (settingsOnly)
            continue;
        // The messages as stored, read back through a fresh cache.
        convo->resetMessageCache();
        QList<KorvoNotifyList::Item> items;
        convo->messageList.getAllItems(items, true);
        QStringList messages;
        for (const KorvoNotifyList::Item &item : std::as_const(items)) {
            auto *m = qobject_cast<KorvoMessage *>(item.data());
            messages << QStringLiteral("  msg %1 inbox=%2 state=%3 t=%4.%5 type=%6 body=%7 by=%8 bor=%9")
                            .arg(m->msgId())
                            .arg(m->isInbox())
                            .arg(m->state)
                            .arg(m->timestamp)
                            .arg(m->usec)
                            .arg(m->type)
                            .arg(QString::fromLatin1(m->bodyData.toHex()))
                            .arg(userIdOf(KorvoUser::cachedUser(m->senderUserID)))
                            .arg(m->bor)
                        + QStringLiteral(" dt=%1 star=%2 rr=%3/%4 read=%5")
                              .arg(m->destructTime)
                              .arg(m->isMsgStarred)
                              .arg(m->rrReceived)
                              .arg(m->rrTimestamp)
                              .arg(m->isRead);
        }
        messages.sort();
        lines << messages;
    }
    return lines;
}

void tst_KorvoConvoBackup::roundTripIntoFreshDatabase()
{
    buildFixture();
    ConvoBackup backup;
    KorvoConvoBackupResult written;
    QVERIFY(KorvoConvo::backupConvos(&backup, false, 1, true, written));
    QVERIFY(written.status);
    QVERIFY(written.error.isEmpty());
    QCOMPARE(written.dmCount, 1);
    QCOMPARE(written.roomCount, 1);
    QCOMPARE(written.groupCount, 1);
    QCOMPARE(written.messageCount, 8);
    QVERIFY(written.contentBytes > 0);
    QVERIFY(written.platformText.startsWith(QLatin1String("Windows, ")));
    QVERIFY(KorvoConvo::convoBackupStatusText().endsWith(QLatin1String(", Total = 3, Errors = 0")));
    const QStringList before = snapshot();
    QCOMPARE(before.filter(QStringLiteral("  msg ")).size(), 8);
    QCOMPARE(before.filter(QStringLiteral("unread=1 ")).size(), 3);
    QCOMPARE(before.filter(QStringLiteral("pinned=1 prefs=9")).size(), 1);

    // A fresh database that knows the same people.
    tearDownEnvironment();
    setUpEnvironment();
    QCOMPARE(KorvoDBCaches::convoList()->count(), 0);
    QSignalSpy refresh(KorvoCore::KorvoConvoNotifier::instance(),
                       &KorvoCore::KorvoConvoNotifier::userStatusBatchRequested);
    KorvoConvoBackupResult read;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), parseBackup(backup), read, false));
    QVERIFY(read.status);
    QCOMPARE(read.skippedCount, 0);
    QCOMPARE(read.dmCount, 1);
    QCOMPARE(read.roomCount, 1);
    QCOMPARE(read.groupCount, 1);
    QCOMPARE(read.messageCount, 8);
    QCOMPARE(read.platformText, written.platformText);
    // The recovery responses brought the recorded events back.
    auto *room = KorvoConvo::convoForVGroupID(m_room).data();
    QVERIFY(room);
    QCOMPARE(stateOf(room).appliedResponses, 1);
    QCOMPARE(int(stateOf(room).events.size()), 1);
    QCOMPARE(stateOf(room).events.front().key, QByteArray(32, '\x44'));
    QCOMPARE(room->pendingRecovery, 1);
    // Members' keys came from the backup; the members without a key of
    // their own are asked about, a room's at once.
    QList<QStringList> asked;
    for (const QList<QVariant> &arguments : std::as_const(refresh))
        asked << arguments.at(0).toStringList();
    QVERIFY(asked.contains(QStringList{m_bob->serverIdHash(), m_carol->serverIdHash()}));
    QVERIFY(asked.contains(QStringList{m_bob->serverIdHash(), m_dave->serverIdHash()}));

    const QStringList after = snapshot();
    QCOMPARE(after, before);
    QVERIFY(KorvoConvo::convoRestoreStatusText().contains(QLatin1String(", Total = 3, Errors = 0 (Windows ")));
}

void tst_KorvoConvoBackup::decodedByProtoc()
{
    const QString protoc = qEnvironmentVariable("KORVO_PROTOC");
    const QString protoDir = qEnvironmentVariable("KORVO_PROTO_DIR");
    if (protoc.isEmpty() || protoDir.isEmpty())
        QSKIP("protoc not configured");
    buildFixture();
    // One microsecond short of a whole second is still the second before.
    KorvoConvo *dm = KorvoConvo::convoForVGroupID(m_dm).data();
    dm->lastSortingTimestamp = qint64(kBase + 30) * kMicros + 999999;
    ConvoBackup backup;
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::backupConvos(&backup, false, 1, false, result));

    QProcess process;
    process.start(protoc, {QStringLiteral("--decode=ConvoBackup"), QStringLiteral("-I") + protoDir,
                           protoDir + QStringLiteral("/ConvoBackup.proto")});
    QVERIFY(process.waitForStarted());
    process.write(QByteArray::fromStdString(backup.SerializeAsString()));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList expected = {
        QStringLiteral("version: 1"),
        QStringLiteral("platformName: \"Windows\""),
        QStringLiteral("lastUpdateTimestamp: %1").arg(kBase + 30),
        QStringLiteral("lastReadTimeStamp: %1").arg(qint64(kBase) * kMicros + 10),
        QStringLiteral("pinned: true"),
        QStringLiteral("preferences: 9"),
        QStringLiteral("muteExpiration: %1").arg(kBase + 7200),
        QStringLiteral("idhash: \"%1\"").arg(m_bob->serverIdHash()),
        QStringLiteral("name: \"carol@example.com\""),
        QStringLiteral("title: \"Project room\""),
        QStringLiteral("desc: \"Planning\""),
        QStringLiteral("guid: \"vault-guid\""),
        QStringLiteral("fileHash: \"vault-hash\""),
        QStringLiteral("tdfTags: \"secret\""),
        QStringLiteral("identifier: \"room-create\""),
        QStringLiteral("timestamp: %1").arg(qint64(kBase + 1) * kMicros),
        QStringLiteral("messageType: 4001"),
        QStringLiteral("appSenderId: \"app-1\""),
        QStringLiteral("currentControl: true"),
        QStringLiteral("msgid: \"group-create\""),
    };
    for (const QString &line : expected)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" missing in:\n") + text));
    // Without messages asked for, only the recorded control messages travel.
    QVERIFY(!text.contains(QLatin1String("identifier: \"dm-")));
    QVERIFY(!text.contains(QLatin1String("identifier: \"room-1\"")));
    QVERIFY(!text.contains(QLatin1String("deliveredTimestamp")));
}

void tst_KorvoConvoBackup::whatIsWritten()
{
    buildFixture();
    // An unsynced MLS chat is left out, a synced one listed by chat id.
    auto *synced = new KorvoConvo(m_fx->session.get(), QStringLiteral("G") + hexId(7, 63));
    synced->isMLSSynced = true;
    synced->lastSortingTimestamp = qint64(kBase) * kMicros - 1;
    KorvoConvo::convoAdd(synced->vGroupID, synced, false);
    auto *unsynced = new KorvoConvo(m_fx->session.get(), hexId(8, 64));
    KorvoConvo::convoAdd(unsynced->vGroupID, unsynced, false);
    // A room whose state holds no event is left out; so are messages not
    // downloaded or not sent.
    makeConvo(QStringLiteral("S") + hexId(9, 63), {m_carol}, QStringLiteral("empty"));
    KorvoConvo *dm = KorvoConvo::convoForVGroupID(m_dm).data();
    KorvoInbox *pending = receive(dm, m_bob, QStringLiteral("dm-pending"), 1000, kBase + 100, 0);
    pending->state = KorvoMessage::Undownloaded;
    KorvoOutbox *failed = send(dm, QStringLiteral("dm-failed"), 1000, kBase + 101, 0);
    failed->state = KorvoMessage::SentError;
    for (KorvoMessage *message : {static_cast<KorvoMessage *>(pending), static_cast<KorvoMessage *>(failed)}) {
        message->dirty = true;
        QVERIFY(message->save());
    }
    dm->setNotificationInfo(0x01, 0, false, false, true);
    // Loaded from its row, the conversation's messages are not all cached:
    // the backup reads them from the database.
    dm->messageList.clear();
    delete KorvoConvo::removeFromConvoList(m_dm);
    dm = m_fx->load(m_dm).release();
    QVERIFY(dm);
    KorvoConvo::convoAdd(m_dm, dm, false);
    QVERIFY(!dm->allOlderMessagesCached());

    LogCapture log;
    ConvoBackup full;
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::backupConvos(&full, false, 1, true, result));
    QCOMPARE(full.convos_size(), 1);
    QCOMPARE(full.rooms_size(), 2);
    QCOMPARE(full.mlschatlist_size(), 1);
    QCOMPARE(full.mlschatlist(0).chatid(), hexId(7, 63).toStdString());
    QCOMPARE(full.mlschatlist(0).convotype(), ConvoBackup_MLSChatInfo::GROUP);
    QCOMPARE(full.mlschatlist(0).lastupdatetimestamp(), quint64(kBase - 1));
    QCOMPARE(result.mlsChatCount, 1);
    QCOMPARE(full.convos(0).messages_size(), 3);
    QVERIFY(!full.convos(0).has_notificationinfo());
    QVERIFY(log.contains(QStringLiteral("DEVICE BACKUP CONVO MESSAGE: Excluding inbox message not in DOWNLOADED state.")));
    QVERIFY(log.contains(QStringLiteral("DEVICE BACKUP CONVO MESSAGE: Excluding outbox message not in SENT state.")));
    // The room: self listed last with its moderator mark, read receipts
    // only in one-to-one conversations.
    const ConvoBackup_RoomInfo &room = full.rooms(0).vgroupid() == m_room.toStdString() ? full.rooms(0) : full.rooms(1);
    const auto &members = room.state().activemembers();
    QCOMPARE(members.size(), 3);
    QCOMPARE(members.Get(2).idhash(), m_fx->self->serverIdHash().toStdString());
    QVERIFY(members.Get(2).master());
    for (const auto &message : room.messages())
        QVERIFY(!message.has_readreceiptstatus());
    QCOMPARE(full.convos(0).messages(0).readreceiptstatus() + full.convos(0).messages(1).readreceiptstatus()
                 + full.convos(0).messages(2).readreceiptstatus(),
             quint64(2));

    // Settings only: no entry has messages.
    ConvoBackup metadata;
    KorvoConvoBackupResult counts;
    QVERIFY(KorvoConvo::backupConvos(&metadata, true, 77, false, counts));
    QCOMPARE(counts.messageCount, 0);
    QCOMPARE(metadata.version(), quint64(77));
    for (const auto &entry : metadata.rooms())
        QCOMPARE(entry.messages_size(), 0);
    QCOMPARE(metadata.convos(0).messages_size(), 0);
    QCOMPARE(metadata.rooms_size(), 2);
}

void tst_KorvoConvoBackup::backupFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("sender without server id") << QStringLiteral("sender")
                                              << QStringLiteral("Invalid sender server user-id in backup.");
    QTest::newRow("control key missing") << QStringLiteral("key")
                                         << QStringLiteral("Invalid control message key in backup.");
    QTest::newRow("control key missing, room alone") << QStringLiteral("alone") << QString();
    QTest::newRow("control sender app missing") << QStringLiteral("app")
                                                << QStringLiteral("Invalid sender server app-id in backup.");
}

void tst_KorvoConvoBackup::backupFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    const QString id = QStringLiteral("S") + hexId(3, 63);
    KorvoConvo *room = makeConvo(id, failure == QLatin1String("alone") ? QList<KorvoUser *>{}
                                                                       : QList<KorvoUser *>{m_bob},
                                 QStringLiteral("room"));
    KorvoInbox *created = receive(room, m_bob, QStringLiteral("create"), 4001, kBase, 0);
    recordEvent(room, created, failure == QLatin1String("sender") || failure == QLatin1String("app")
                                   ? QByteArray(32, '\x01')
                                   : QByteArray());
    if (failure == QLatin1String("app"))
        stateOf(room).events.front().senderApp.clear();
    if (failure == QLatin1String("sender")) {
        created->senderUser = nullptr;
        created->senderUserID = QStringLiteral("nobody-known");
    }
    LogCapture log;
    ConvoBackup backup;
    KorvoConvoBackupResult result;
    const bool written = KorvoConvo::backupConvos(&backup, false, 1, false, result);
    QCOMPARE(written, text.isEmpty());
    QCOMPARE(result.status, text.isEmpty());
    QCOMPARE(result.error, text);
    if (!text.isEmpty()) {
        QVERIFY(log.contains(QStringLiteral("DEVICE BACKUP ROOM MESSAGE: ")));
        QVERIFY(log.contains(QStringLiteral("DEVICE ROOM BACKUP: Failed message backup")));
        QVERIFY(KorvoConvo::convoBackupStatusText().endsWith(QLatin1String("Errors = 1")));
    } else {
        QCOMPARE(backup.rooms(0).messages_size(), 1);
        QVERIFY(backup.rooms(0).messages(0).controlinfo().messagekey().empty());
    }
}

void tst_KorvoConvoBackup::restoreSkipsEntries()
{
    ConvoBackup backup;
    backup.set_platformname("Windows");
    backup.set_platformversion("6.76.8-1");
    // A one-to-one entry with a group's identifier, known participant.
    ConvoBackup_ConvoInfo *wrongKind = backup.add_convos();
    wrongKind->set_vgroupid((QStringLiteral("G") + hexId(4, 63)).toStdString());
    wrongKind->mutable_settings()->set_ttl(3600);
    wrongKind->add_participants()->set_idhash(m_bob->serverIdHash().toStdString());
    // Without settings, its unknown participant never looked at.
    ConvoBackup_ConvoInfo *noSettings = backup.add_convos();
    noSettings->set_vgroupid(hexId(5, 64).toStdString());
    noSettings->add_participants()->set_idhash("unknown-user");
    // A room with one unknown and one known member.
    ConvoBackup_RoomInfo *room = backup.add_rooms();
    const QString roomId = QStringLiteral("S") + hexId(6, 63);
    room->set_vgroupid(roomId.toStdString());
    room->mutable_state()->mutable_settings()->set_ttl(3600);
    room->mutable_state()->mutable_settings()->set_title("Half known");
    room->mutable_state()->add_activemembers()->set_idhash("unknown-user");
    auto *known = room->mutable_state()->add_activemembers();
    known->set_idhash(m_carol->serverIdHash().toStdString());
    known->set_pubkey(std::string(32, '\x09'));
    // A room without its state.
    backup.add_rooms()->set_vgroupid((QStringLiteral("S") + hexId(7, 63)).toStdString());

    LogCapture log;
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), backup, result, false));
    QVERIFY(result.status);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.roomCount, 1);
    QCOMPARE(result.dmCount, 0);
    QCOMPARE(result.skippedCount, 3);
    QCOMPARE(result.lastSkipError, QStringLiteral("Convo Settings missing from 1:1 conversation, ignoring convo."));
    QVERIFY(log.contains(QStringLiteral("DEVICE CONVO RESTORE: Invalid convo type for convo info, room/group detected, "
                                        "ignoring convo. Convo = G")));
    QVERIFY(log.contains(QStringLiteral("DEVICE ROOM RESTORE: Room State missing from room conversation, ignoring room.")));
    QVERIFY(log.contains(QStringLiteral("Active member could not be found in contacts, ignoring member.")));
    KorvoConvo *restored = KorvoConvo::convoForVGroupID(roomId).data();
    QVERIFY(restored);
    QCOMPARE(restored->memberList(), QList<KorvoUser *>{m_carol});
    QCOMPARE(restored->memberValidityKey(m_carol->serverIdHash()), QByteArray(32, '\x09'));
    QCOMPARE(KorvoDBCaches::convoList()->count(), 1);
    QVERIFY(KorvoConvo::convoRestoreStatusText().contains(QLatin1String("Total = 1, Errors = 3 (Windows 6.76.8-1) ")));
}

// The messages restored before an unknown sender leave the cache again and
// none is stored; the conversation's times stay as its row has them.
void tst_KorvoConvoBackup::unknownSenderLeavesNothingBehind()
{
    ConvoBackup backup;
    ConvoBackup_ConvoInfo *dm = backup.add_convos();
    const QString id = hexId(9, 64);
    dm->set_vgroupid(id.toStdString());
    dm->mutable_settings()->set_ttl(3600);
    dm->add_participants()->set_idhash(m_bob->serverIdHash().toStdString());
    dm->set_lastupdatetimestamp(kBase);
    for (const char *sender : {"bob", "bob", "stranger"}) {
        ConvoBackup_Message *message = dm->add_messages();
        message->set_identifier(("m-" + std::to_string(dm->messages_size())));
        message->set_timestamp(quint64(kBase + 10 * dm->messages_size()) * kMicros);
        message->set_content(textBody(QStringLiteral("x")).toStdString());
        message->set_messagetype(1000);
        message->set_expiration(quint64(kBase + 86400));
        message->set_usersender(std::string(sender) == "bob" ? m_bob->serverIdHash().toStdString() : "stranger");
    }
    LogCapture log;
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), backup, result, false));
    QCOMPARE(result.skippedCount, 1);
    QCOMPARE(result.lastSkipError, QStringLiteral("Message sender not found in contacts."));
    QCOMPARE(result.messageCount, 0);
    QCOMPARE(result.dmCount, 0);
    QVERIFY(log.contains(QStringLiteral("DEVICE RESTORE CONVO MESSAGE: Message sender not found in contacts.")));
    QVERIFY(log.contains(QStringLiteral("DEVICE CONVO RESTORE: Failed messages restore.")));
    KorvoConvo *convo = KorvoConvo::convoForVGroupID(id).data();
    QVERIFY(convo);
    QCOMPARE(convo->messageList.count(), 0);
    QCOMPARE(convo->unreadMessages.load(), 0);
    QCOMPARE(convo->lastSortingTimestamp.load(), qint64(kBase) * kMicros);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message")).toInt(), 0);
    QVERIFY(!convo->persist);
}

void tst_KorvoConvoBackup::mlsChatIdentifiers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("vGroupID");
    QTest::newRow("room") << int(ConvoBackup_MLSChatInfo::ROOM) << QStringLiteral("Sx");
    QTest::newRow("group") << int(ConvoBackup_MLSChatInfo::GROUP) << QStringLiteral("Gx");
    QTest::newRow("unknown") << int(ConvoBackup_MLSChatInfo::UNKNOWN) << QStringLiteral("Gx");
    QTest::newRow("dm") << int(ConvoBackup_MLSChatInfo::DM) << QStringLiteral("x");
}

void tst_KorvoConvoBackup::mlsChatIdentifiers()
{
    QFETCH(int, type);
    QFETCH(QString, vGroupID);
    ConvoBackup backup;
    ConvoBackup_MLSChatInfo *chat = backup.add_mlschatlist();
    chat->set_chatid("x");
    chat->set_convotype(ConvoBackup_MLSChatInfo::ConvoType(type));
    chat->set_lastupdatetimestamp(kBase);
    chat->mutable_privateproperties()->set_pinned(true);
    ConvoBackup_Message *message = chat->add_messages();
    message->set_identifier("mls-1");
    message->set_timestamp(quint64(kBase + 5) * kMicros);
    message->set_content(textBody(QStringLiteral("x")).toStdString());
    message->set_messagetype(1000);
    message->set_usersender(m_bob->serverIdHash().toStdString());
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), backup, result, false));
    QCOMPARE(result.mlsChatCount, 1);
    QCOMPARE(result.messageCount, 1);
    KorvoConvo *convo = KorvoConvo::convoForVGroupID(vGroupID).data();
    QVERIFY(convo);
    QVERIFY(convo->isMLS);
    QVERIFY(convo->isConvoFlagBit1());
    QCOMPARE(convo->unreadMessages.load(), 1);
    QCOMPARE(convo->lastSortingTimestamp.load(), qint64(kBase + 5) * kMicros);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE convo = %1")
                                               .arg(convo->id))
                 .toInt(),
             1);
}

void tst_KorvoConvoBackup::serverBackupIgnoresRecoveryResponse()
{
    ConvoBackup backup;
    for (int i = 0; i < 2; ++i) {
        ConvoBackup_RoomInfo *room = backup.add_rooms();
        room->set_vgroupid((QStringLiteral("G") + hexId(20 + i, 63)).toStdString());
        room->mutable_state()->mutable_settings()->set_ttl(3600);
        room->mutable_state()->add_activemembers()->set_idhash(m_bob->serverIdHash().toStdString());
        room->mutable_controlinfo()->add_responses()->set_msgid("event");
    }
    KorvoConvoBackupResult fromServer;
    ConvoBackup first;
    *first.add_rooms() = backup.rooms(0);
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), first, fromServer, true));
    ConvoBackup second;
    *second.add_rooms() = backup.rooms(1);
    KorvoConvoBackupResult fromDevice;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), second, fromDevice, false));
    QCOMPARE(fromServer.groupCount + fromDevice.groupCount, 2);
    QCOMPARE(stateOf(KorvoConvo::convoForVGroupID(QString::fromStdString(backup.rooms(0).vgroupid())).data())
                 .appliedResponses,
             0);
    QCOMPARE(stateOf(KorvoConvo::convoForVGroupID(QString::fromStdString(backup.rooms(1).vgroupid())).data())
                 .appliedResponses,
             1);
}

// The session's upload: the runtime's hook fills the backup with settings
// only, the session seals it under the remote storage key, and what it opens
// again restores the same conversations.
void tst_KorvoConvoBackup::sealedThroughTheSession()
{
    tearDownEnvironment();
    auto sessionFx = std::make_unique<SessionTestFixture>();
    KorvoCore::KorvoSession *session = sessionFx->loginCached();
    QCOMPARE(session->status(), 1);
    KorvoRuntimeSessionHooks hooks;
    KorvoCore::KorvoSession::setHooks(&hooks);
    const auto dropHooks = qScopeGuard([] { KorvoCore::KorvoSession::setHooks(nullptr); });
    // The signed-in session keeps its keys in memory; the conversations live
    // in databases of their own.
    KorvoDBAdapter::closeDB();

    setUpEnvironment();
    buildFixture();
    const QStringList before = snapshot(true);
    KorvoCore::ConvoBackupCounts counts;
    const QByteArray sealed = KorvoCore::serializeConvoBackup(1700000000, session, &counts);
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(counts.conversationCount, 3);
    QCOMPARE(counts.memberCounts, (QList<int>{3, 3}));

    tearDownEnvironment();
    setUpEnvironment();
    ConvoBackup opened;
    QVERIFY(KorvoCore::parseConvoBackup(sealed, session, opened));
    QCOMPARE(opened.version(), quint64(1700000000));
    for (const auto &room : opened.rooms()) {
        QCOMPARE(room.messages_size(), 0);
        QCOMPARE(room.controlinfo().responses_size(), 1);
    }
    QCOMPARE(opened.convos(0).messages_size(), 0);
    KorvoConvoBackupResult result;
    QVERIFY(KorvoConvo::restoreConvos(m_fx->session.get(), opened, result, true));
    QCOMPARE(result.total(), 3);
    QCOMPARE(result.skippedCount, 0);
    QCOMPARE(snapshot(true), before);
    tearDownEnvironment();
}

QTEST_GUILESS_MAIN(tst_KorvoConvoBackup)
#include "tst_KorvoConvoBackup.moc"
