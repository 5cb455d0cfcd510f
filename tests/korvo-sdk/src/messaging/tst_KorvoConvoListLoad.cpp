// The start-up load of the conversation list: repairs of stored rows, the
// first pages, a running call, the MLS wipe, and the per-conversation
// operations around it.

#include "ConvoListLoadFixture.h"

#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoUser;

class tst_KorvoConvoListLoad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fixtureLoadsRepairedOnce();
    void productionLogShowsShortIdentifier();
    void mlsHardResetWipesMlsChats_data();
    void mlsHardResetWipesMlsChats();
    void fullPagesAskForTheRemovedMessageCheck();
    void pagingAfterTheUnreadPreload();
    void runningCallRestoredWithinADay_data();
    void runningCallRestoredWithinADay();
    void remediationNeedsARoomAndAConfig();
    void permissionMask_data();
    void permissionMask();
    void renameLoadedMessage();
    void resetMessageCacheReloadsAndRecounts();
    void notificationChangeGoesToTheEditManager();

private:
    std::unique_ptr<ConvoListLoadFixture> m_fx;
};

void tst_KorvoConvoListLoad::init()
{
    m_fx = std::make_unique<ConvoListLoadFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoListLoad::cleanup()
{
    m_fx.reset();
}

void tst_KorvoConvoListLoad::fixtureLoadsRepairedOnce()
{
    QVERIFY(m_fx->seedFixture());
    qint64 elapsed = -1;
    const int rows = KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    // Every row counts, the removed one too.
    QCOMPARE(rows, ConvoListLoadFixture::fixtureRows);
    QVERIFY(elapsed >= 0);
    QVERIFY(!KorvoConvo::isConvoListLoading());
    QCOMPARE(KorvoConvo::convoList()->count(), ConvoListLoadFixture::fixtureRows - 1);
    QCOMPARE(KorvoConvo::loadedDmCount(), 3);
    QCOMPARE(KorvoConvo::loadedRoomCount(), 3);
    QCOMPARE(KorvoConvo::loadedGroupCount(), 2);

    // bor -1 becomes 0, in memory and in the row.
    KorvoConvo *dm = m_fx->listed(ConvoListLoadFixture::dmBadBor);
    QVERIFY(dm);
    QCOMPARE(dm->bor, qint64(0));
    QCOMPARE(m_fx->column(ConvoListLoadFixture::dmBadBor, "bor").toLongLong(), 0);

    // Self first, then each member with a validity entry.
    KorvoConvo *group = m_fx->listed(ConvoListLoadFixture::groupFewModerators);
    QVERIFY(group);
    const QList<KorvoUser *> moderators = group->moderatorList();
    QCOMPARE(moderators.size(), 4);
    QCOMPARE(moderators.first(), m_fx->base.self);
    QVERIFY(group->masterOfRoom);
    QCOMPARE(m_fx->moderatorRows(group), 4);
    // A group whose counts agree is left alone.
    QCOMPARE(m_fx->listed(ConvoListLoadFixture::groupInStep)->moderatorList().size(), 2);

    // The row without identifier is gone from memory and database.
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo WHERE vGroupID = ''"))
                 .toInt(),
             0);

    // The untitled room got its settings from its first room-state message.
    KorvoConvo *room = m_fx->listed(ConvoListLoadFixture::roomUntitled);
    QVERIFY(room);
    QCOMPARE(room->vGroupTag(), QStringLiteral("Recovered title"));
    QCOMPARE(room->destructTime, qint64(86400));
    QCOMPARE(room->bor, qint64(30));
    QCOMPARE(room->roomPurpose, QStringLiteral("Recovered purpose"));
    QVERIFY(!m_fx->column(ConvoListLoadFixture::roomUntitled, "vGroupTagSec").toByteArray().isEmpty());
    // The second untitled room's message has a TTL of 0: nothing recovered.
    QVERIFY(m_fx->listed(ConvoListLoadFixture::roomZeroTtl)->vGroupTag().isEmpty());
    QCOMPARE(m_fx->services.backups, 1);
    QVERIFY(KorvoConvo::isConvoBackupNeeded());

    // The unread-only first page: the unread received message only.
    QCOMPARE(m_fx->listed(ConvoListLoadFixture::dmWithMessages)->messageList.count(), 1);
    // MLS chats stay while the service is enabled.
    QVERIFY(m_fx->listed(ConvoListLoadFixture::mlsChat));
    QVERIFY(m_fx->services.removedChecks.isEmpty());

    // Once per sign-in.
    const int before = KorvoConvo::convoList()->count();
    QCOMPARE(KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed), 0);
    QCOMPARE(KorvoConvo::convoList()->count(), before);
    QCOMPARE(m_fx->services.backups, 1);
}

void tst_KorvoConvoListLoad::productionLogShowsShortIdentifier()
{
    QVERIFY(m_fx->seedFixture());
    m_fx->base.convoRules.production = true;
    LogCapture log;
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    const QString expected = QStringLiteral("Convo") + ConvoListLoadFixture::dmBadBor.left(15)
                             + QStringLiteral(" has BOR of -1! Setting to 0");
    QVERIFY(log.lines(QtWarningMsg).contains(expected));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(ConvoListLoadFixture::dmBadBor) && !line.contains(QStringLiteral("Recovered")),
                 qPrintable(line));
}

void tst_KorvoConvoListLoad::mlsHardResetWipesMlsChats_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("kept");
    QTest::newRow("enabled") << 0 << true;
    QTest::newRow("soft reset") << 1 << true;
    QTest::newRow("hard reset") << 2 << false;
}

void tst_KorvoConvoListLoad::mlsHardResetWipesMlsChats()
{
    QFETCH(int, state);
    QFETCH(bool, kept);
    QVERIFY(m_fx->seedFixture());
    m_fx->services.mlsState = state;
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    QCOMPARE(m_fx->listed(ConvoListLoadFixture::mlsChat) != nullptr, kept);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo WHERE isMLS = 1")).toInt(),
             kept ? 1 : 0);
    QVERIFY(m_fx->listed(ConvoListLoadFixture::dmBadBor));
}

void tst_KorvoConvoListLoad::fullPagesAskForTheRemovedMessageCheck()
{
    QVERIFY(m_fx->seedFixture());
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), false, false, elapsed);
    // Without on-demand caching every message is loaded, read or not.
    QCOMPARE(m_fx->listed(ConvoListLoadFixture::dmWithMessages)->messageList.count(), 3);
    QCOMPARE(m_fx->services.removedChecks.size(), ConvoListLoadFixture::fixtureRows - 1);
}

// The sign-in preload leaves the end of the history open: the first page
// afterwards reads the older messages and then knows everything is cached;
// an empty conversation knows it at once.
void tst_KorvoConvoListLoad::pagingAfterTheUnreadPreload()
{
    QVERIFY(m_fx->seedFixture());
    const QString empty = m_fx->storeDm(QStringLiteral("erin@example.com"));
    QVERIFY(!empty.isEmpty());
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);

    KorvoConvo *dm = m_fx->listed(ConvoListLoadFixture::dmWithMessages);
    QVERIFY(dm);
    QCOMPARE(dm->messageList.count(), 1);
    QVERIFY(dm->messagesCached.load());
    QVERIFY(!dm->allOlderMessagesCached());
    dm->cacheMessages(0, 50);
    QCOMPARE(dm->messageList.count(), 3);
    QVERIFY(dm->allOlderMessagesCached());

    KorvoConvo *none = m_fx->listed(empty);
    QVERIFY(none);
    QCOMPARE(none->messageList.count(), 0);
    QVERIFY(none->messagesCached.load());
    QVERIFY(none->allOlderMessagesCached());
}

void tst_KorvoConvoListLoad::runningCallRestoredWithinADay_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("startsCall");
    QTest::addColumn<bool>("restored");
    QTest::newRow("an hour ago") << qint64(3600) << true << true;
    QTest::newRow("exactly a day ago") << qint64(86400) << true << true;
    QTest::newRow("older than a day") << qint64(86401) << true << false;
    QTest::newRow("not a call start") << qint64(60) << false << false;
}

void tst_KorvoConvoListLoad::runningCallRestoredWithinADay()
{
    QFETCH(qint64, age);
    QFETCH(bool, startsCall);
    QFETCH(bool, restored);
    const QString id = m_fx->storeDm(QStringLiteral("carl@example.com"));
    QVERIFY(!id.isEmpty());
    QVERIFY(m_fx->storeMessage(id, QStringLiteral("call-msg"), 7000, m_fx->base.convoRules.clock - age, true, {}));
    m_fx->services.callStarts = startsCall;
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    KorvoConvo *convo = m_fx->listed(id);
    QVERIFY(convo);
    const KorvoCore::KorvoCallRecord call = convo->activeCall();
    QCOMPARE(call.active, restored);
    if (restored) {
        QCOMPARE(call.callId, QStringLiteral("call-1"));
        QCOMPARE(call.startMsgId, QStringLiteral("call-msg"));
        QCOMPARE(call.senderHash, QStringLiteral("sender-hash"));
        QCOMPARE(call.vGroupID, id);
        QVERIFY(call.invite);
    }
}

void tst_KorvoConvoListLoad::remediationNeedsARoomAndAConfig()
{
    QVERIFY(m_fx->seedFixture());
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    QVERIFY(!m_fx->listed(ConvoListLoadFixture::dmBadBor)->remediateRoom());
    QVERIFY(!m_fx->listed(ConvoListLoadFixture::groupInStep)->remediateRoom());
    // A room without room-state event runs, recovers nothing and queues no backup.
    KorvoConvo *room = m_fx->listed(ConvoListLoadFixture::roomZeroTtl);
    m_fx->services.firstEvents.remove(room->vGroupID);
    QVERIFY(room->remediateRoom());
    QVERIFY(room->vGroupTag().isEmpty());
    QCOMPARE(m_fx->services.backups, 1);
}

void tst_KorvoConvoListLoad::permissionMask_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isMLS");
    QTest::addColumn<bool>("master");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("room moderator") << int(KorvoConvo::Room) << false << true << quint64(511);
    QTest::newRow("room member") << int(KorvoConvo::Room) << false << false << quint64(24);
    QTest::newRow("group") << int(KorvoConvo::Group) << false << true << quint64(473);
    QTest::newRow("one-to-one") << int(KorvoConvo::OneToOne) << false << false << quint64(148);
    QTest::newRow("mls: the stored mask") << int(KorvoConvo::Group) << true << true << quint64(0x123);
}

void tst_KorvoConvoListLoad::permissionMask()
{
    QFETCH(int, type);
    QFETCH(bool, isMLS);
    QFETCH(bool, master);
    QFETCH(quint64, expected);
    KorvoConvo convo(m_fx->base.session.get(), QStringLiteral("Gmls"));
    convo.convoType = type;
    convo.isMLS = isMLS;
    convo.masterOfRoom = master;
    convo.rbacMask = 0x123;
    QCOMPARE(convo.permissionMask(), expected);
}

void tst_KorvoConvoListLoad::renameLoadedMessage()
{
    const QString id = m_fx->storeDm(QStringLiteral("dora@example.com"));
    QVERIFY(m_fx->storeMessage(id, QStringLiteral("server-1"), 1000, m_fx->base.convoRules.clock - 10, false, {}));
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    KorvoConvo *convo = m_fx->listed(id);
    KorvoMessage *message = convo->cachedMessageForId(QStringLiteral("server-1"));
    QVERIFY(message);
    KorvoCore::KorvoInbox other(KorvoMessage::Downloaded, false, QStringLiteral("server-1"), QString(), 1000, 0,
                                1000, 0, QStringLiteral("app"), QStringLiteral("sender-hash"), 0, nullptr,
                                m_fx->messages.get());

    QVERIFY(!convo->renameLoadedMessage({}, QStringLiteral("n"), message));
    QVERIFY(!convo->renameLoadedMessage(QStringLiteral("server-1"), {}, message));
    QVERIFY(!convo->renameLoadedMessage(QStringLiteral("server-1"), QStringLiteral("n"), nullptr));
    QVERIFY(!convo->renameLoadedMessage(QStringLiteral("server-1"), QStringLiteral("n"), &other));
    QVERIFY(!convo->renameLoadedMessage(QStringLiteral("unknown"), QStringLiteral("n"), message));
    QVERIFY(convo->renameLoadedMessage(QStringLiteral("server-1"), QStringLiteral("renamed"), message));
    // The old key is gone, the new one maps to the message.
    QVERIFY(!convo->renameLoadedMessage(QStringLiteral("server-1"), QStringLiteral("again"), message));
    QVERIFY(convo->renameLoadedMessage(QStringLiteral("renamed"), QStringLiteral("server-1"), message));
}

void tst_KorvoConvoListLoad::resetMessageCacheReloadsAndRecounts()
{
    QVERIFY(m_fx->seedFixture());
    qint64 elapsed = 0;
    KorvoConvo::loadConvoList(m_fx->base.session.get(), true, false, elapsed);
    KorvoConvo *convo = m_fx->listed(ConvoListLoadFixture::dmWithMessages);
    QCOMPARE(convo->messageList.count(), 1);
    convo->unreadMessages = 7; // stale
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Message SET isRead = 0 WHERE msgID = 'm-read'")));
    QSignalSpy reset(&convo->messageList, &KorvoNotifyList::resetList);

    convo->resetMessageCache();
    QCOMPARE(reset.count(), 1);
    // The whole first page, not the unread-only one.
    QCOMPARE(convo->messageList.count(), 3);
    QVERIFY(convo->cachedMessageForId(QStringLiteral("m-sent")));
    QCOMPARE(convo->unreadMessages.load(), 2);
    QCOMPARE(m_fx->column(ConvoListLoadFixture::dmWithMessages, "unreadMessages").toInt(), 2);
}

void tst_KorvoConvoListLoad::notificationChangeGoesToTheEditManager()
{
    KorvoConvo convo(m_fx->base.session.get(), QStringLiteral("Gmls"));
    m_fx->services.editManager = false;
    QVERIFY(!KorvoConvo::requestNotificationChange(&convo, 0x3f, 99));
    m_fx->services.editManager = true;
    QVERIFY(KorvoConvo::requestNotificationChange(&convo, 0x3f, 99));
    // The synchronised bit is not the caller's to set.
    QCOMPARE(m_fx->services.notificationChanges, (QList<QPair<quint32, qint64>>{{0x37u, 99}}));
}

QTEST_GUILESS_MAIN(tst_KorvoConvoListLoad)
#include "tst_KorvoConvoListLoad.moc"
