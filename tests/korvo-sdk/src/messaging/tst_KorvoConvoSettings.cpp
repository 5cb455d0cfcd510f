// Notification settings, calls, pending requests, the room state, the file
// vault setter and its content removal, and the conversation first met
// through a message.
#include "ConvoTestSupport.h"

#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoConvoRoomState.h"
#include "support/LogCapture.h"

#include "ConvoPrivateProperties.pb.h"
#include "FileVault.pb.h"
#include "MessageBody.pb.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::FileVaultInfo;
using KorvoCore::KorvoCallRecord;
using KorvoCore::KorvoConvo;
using KorvoCore::KorvoConvoNotifier;
using KorvoCore::KorvoRoomStateEvent;
using KorvoCore::KorvoUser;

class tst_KorvoConvoSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notificationInfo();
    void notificationDataSurvivesReload();
    void notifyMe();
    void muteCleanup_data();
    void muteCleanup();
    void calls();
    void pendingRequests();
    void roomStateReadiness();
    void roomStateEvents();
    void installedRoomState();
    void fileVault();
    void purposeAndFlags();
    void fromMessage();

private:
    KorvoConvo *make(const QString &vGroupID, const QList<KorvoUser *> &members = {}, bool isMLS = false);
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

// A room-state event with identifiers and key of a given length.
std::unique_ptr<KorvoRoomStateEvent> makeEvent(int kind, int idLength = 32, qint64 timestamp = 5)
{
    auto e = std::make_unique<KorvoRoomStateEvent>();
    e->kind = kind;
    e->type = 4000 + kind;
    e->msgId = QString(idLength, QLatin1Char('m'));
    e->senderApp = QString(idLength, QLatin1Char('a'));
    e->senderUser = QString(idLength, QLatin1Char('u'));
    e->key = QByteArray(idLength, 'k');
    e->timestamp = timestamp;
    return e;
}

// Records the room states it makes.
class RecordingRoomState : public KorvoCore::KorvoConvoRoomState
{
public:
    explicit RecordingRoomState(QStringList *log) : m_log(log) {}
    int hasEvents() const override { return events; }
    bool applyEvent(std::unique_ptr<KorvoRoomStateEvent> &e) override
    {
        m_log->append(QStringLiteral("apply %1").arg(e->kind));
        if (e->kind != 2)
            return false;
        ++events;
        e.reset();
        return true;
    }
    bool allEventsComplete() const override { return events > 0; }
    void loadAllDbMsgEvents(int id) override { m_log->append(QStringLiteral("load %1").arg(id)); }
    void saveAllDbMsgEvents(int id) override { m_log->append(QStringLiteral("save %1").arg(id)); }
    QStringList dump() const override { return {}; }
    int events = 0;

private:
    QStringList *m_log;
};

class RecordingRoomStateFactory : public KorvoCore::KorvoConvoRoomStateFactory
{
public:
    std::unique_ptr<KorvoCore::KorvoConvoRoomState> create(const QString &vGroupID) const override
    {
        log.append(QStringLiteral("create ") + vGroupID);
        return std::make_unique<RecordingRoomState>(&log);
    }
    mutable QStringList log;
};

} // namespace

void tst_KorvoConvoSettings::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoSettings::cleanup()
{
    m_fx.reset();
    KorvoConvo::setRoomStateFactory(nullptr);
}

KorvoConvo *tst_KorvoConvoSettings::make(const QString &vGroupID, const QList<KorvoUser *> &members, bool isMLS)
{
    return new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("T"), members, 3600, 0, false, isMLS, true);
}

void tst_KorvoConvoSettings::notificationInfo()
{
    KorvoConvo *convo = make(QStringLiteral("S1"));
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    QSignalSpy viaService(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::notificationInfoChangeRequested);

    // Through the service: only the request goes out.
    convo->setNotificationInfo(1, 500, true, true, true);
    QCOMPARE(viaService.count(), 1);
    QCOMPARE(viaService.at(0).at(1).toULongLong(), 1u);
    QCOMPARE(viaService.at(0).at(2).toLongLong(), 500);
    QCOMPARE(viaService.at(0).at(3).toBool(), false);
    QCOMPARE(convo->notificationPreferences, 0u);
    QVERIFY(convo->notificationData.isEmpty());

    convo->setNotificationInfo(1, 500, false, false, true);
    QCOMPARE(convo->notificationPreferences, 1u);
    QCOMPARE(convo->muteExpiration, 500);
    QCOMPARE(changed.count(), 1);
    NotificationInfo stored;
    QVERIFY(stored.ParseFromArray(convo->notificationData.constData(), int(convo->notificationData.size())));
    QCOMPARE(stored.preferences(), 1u);
    QCOMPARE(stored.muteexpiration(), 500);
    QCOMPARE(scalar(QStringLiteral("SELECT notificationData FROM Korvo_Convo WHERE _id = %1").arg(convo->id))
                 .toByteArray(),
             convo->notificationData);

    // Same values: nothing happens.
    convo->setNotificationInfo(1, 500, false, false, true);
    QCOMPARE(changed.count(), 1);

    // A record with only a mute end keeps the preferences.
    NotificationInfo received;
    received.set_muteexpiration(-1);
    QVERIFY(convo->applyNotificationInfo(received));
    QCOMPARE(convo->notificationPreferences, 1u);
    QCOMPARE(convo->muteExpiration, -1);
    QCOMPARE(changed.count(), 2);
}

void tst_KorvoConvoSettings::notificationDataSurvivesReload()
{
    KorvoConvo *convo = make(QStringLiteral("G2"));
    convo->setNotificationInfo(0x21, 1800000000, false, false, true);
    QVERIFY(m_fx->load(QStringLiteral("G2")));
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(QStringLiteral("G2"));
    QCOMPARE(loaded->notificationPreferences, 0x21u);
    QCOMPARE(loaded->muteExpiration, 1800000000);

    // Unreadable stored settings: the warning, and the values stay empty.
    QVERIFY(MessagingTestDatabase::exec(
        QStringLiteral("UPDATE Korvo_Convo SET notificationData = X'FFFF' WHERE _id = %1").arg(convo->id)));
    LogCapture log;
    loaded = m_fx->load(QStringLiteral("G2"));
    QVERIFY(log.contains(QStringLiteral("KorvoConvo::initFromCachedNotificationData - Protocol Buffer Parsing Error.")));
    QCOMPARE(loaded->notificationPreferences, 0u);
    QCOMPARE(loaded->notificationData, QByteArray("\xff\xff"));
}

void tst_KorvoConvoSettings::notifyMe()
{
    KorvoConvo *plain = make(QStringLiteral("S3"));
    plain->setNotifyMe(true, false);
    QVERIFY(plain->notifyMe());
    QCOMPARE(scalar(QStringLiteral("SELECT convoFlags FROM Korvo_Convo WHERE _id = %1").arg(plain->id)).toInt(), 1);

    // An MLS chat keeps the setting in the chat: only the request goes out,
    // and none while the MLS service is disabled.
    KorvoConvo *mls = make(QStringLiteral("S4"), {}, true);
    QSignalSpy chat(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::chatNotificationsRequested);
    mls->setNotifyMe(true, false);
    QVERIFY(!mls->notifyMe());
    QCOMPARE(chat.count(), 1);
    QCOMPARE(chat.at(0).at(1).toBool(), true);
    m_fx->convoRules.mlsEnabled = false;
    mls->setNotifyMe(true, false);
    QCOMPARE(chat.count(), 1);
    mls->setNotifyMe(true, true);
    QVERIFY(mls->notifyMe());
}

void tst_KorvoConvoSettings::muteCleanup_data()
{
    QTest::addColumn<quint32>("preferences");
    QTest::addColumn<qint64>("mute");
    QTest::addColumn<bool>("unmutedHere");
    QTest::addColumn<bool>("viaService");
    QTest::newRow("mute ended") << 1u << qint64(999) << true << false;
    QTest::newRow("mute ends now") << 1u << qint64(1000) << false << false;
    QTest::newRow("muted without end") << 1u << qint64(-1) << false << false;
    QTest::newRow("muted with end 0") << 1u << qint64(0) << true << false;
    QTest::newRow("not muted") << 0u << qint64(10) << false << false;
    QTest::newRow("synchronised") << 9u << qint64(10) << false << true;
}

void tst_KorvoConvoSettings::muteCleanup()
{
    QFETCH(quint32, preferences);
    QFETCH(qint64, mute);
    QFETCH(bool, unmutedHere);
    QFETCH(bool, viaService);
    KorvoConvo *convo = make(QStringLiteral("S5"));
    convo->setNotificationInfo(preferences, mute, false, false, true);
    QSignalSpy service(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::notificationInfoChangeRequested);

    KorvoConvo::muteExpirationCleanup(1000);
    QCOMPARE(convo->notificationPreferences == 0 && convo->muteExpiration == 0,
             unmutedHere || (preferences == 0 && mute == 0));
    QCOMPARE(convo->notificationPreferences == preferences, !unmutedHere);
    QCOMPARE(service.count(), viaService ? 1 : 0);
}

void tst_KorvoConvoSettings::calls()
{
    KorvoConvo *direct = make(QStringLiteral("abc"));
    KorvoConvo *room = make(QStringLiteral("S6"));
    KorvoConvo *quiet = make(QStringLiteral("S7"));
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);

    KorvoCallRecord call;
    call.callId = QStringLiteral("call-1");
    call.vGroupID = QStringLiteral("S6");
    call.domain = QStringLiteral("calls.example.org");
    call.startMsgId = QStringLiteral("m1");
    call.active = true;
    room->setActiveCall(call, true);
    QCOMPARE(changed.count(), 1);
    call.callURI = QStringLiteral("uri");
    room->setActiveCall(call, true); // the active flag did not change
    QCOMPARE(changed.count(), 1);
    QCOMPARE(room->activeCall().callURI, QStringLiteral("uri"));
    QVERIFY(room->hasCallRecord(QStringLiteral("call-1")));

    KorvoCallRecord recorded;
    recorded.callId = QStringLiteral("call-2");
    recorded.vGroupID = QStringLiteral("abc");
    recorded.active = true;
    direct->addCallRecord(recorded);
    quiet->addCallRecord(recorded); // a room's recorded calls do not count
    QCOMPARE(direct->findCallRecord(QStringLiteral("call-2"))->vGroupID, QStringLiteral("abc"));
    QCOMPARE(direct->callRecordFor(QStringLiteral("abc"))->callId, QStringLiteral("call-2"));
    QVERIFY(!direct->findCallRecord(QStringLiteral("call-1")));

    const QMap<QString, KorvoCallRecord> active = KorvoConvo::activeCalls();
    QCOMPARE(active.keys(), (QStringList{QStringLiteral("S6"), QStringLiteral("abc")}));
    QCOMPARE(active.value(QStringLiteral("S6")).domain, QStringLiteral("calls.example.org"));
    QVERIFY(active.value(QStringLiteral("S6")).callId.isEmpty());

    direct->removeCallRecord(QStringLiteral("call-2"));
    QVERIFY(!direct->hasCallRecord(QStringLiteral("call-2")));
    QVERIFY(!KorvoConvo::activeCalls().contains(QStringLiteral("abc")));
}

void tst_KorvoConvoSettings::pendingRequests()
{
    KorvoConvo *convo = make(QStringLiteral("S8"));
    QVERIFY(!convo->takePendingRequest());
    // The queue never touches the requests; addresses stand for them.
    auto *first = reinterpret_cast<KorvoCore::KorvoRequestContext *>(quintptr(0x10));
    auto *second = reinterpret_cast<KorvoCore::KorvoRequestContext *>(quintptr(0x20));
    convo->queuePendingRequest(first);
    convo->queuePendingRequest(nullptr);
    convo->queuePendingRequest(second);
    QCOMPARE(convo->takePendingRequest(), first);
    QCOMPARE(convo->takePendingRequest(), second);
    QVERIFY(!convo->takePendingRequest());
}

void tst_KorvoConvoSettings::roomStateReadiness()
{
    QVERIFY(make(QStringLiteral("abc"))->isRoomStateReady());
    QVERIFY(make(QStringLiteral("S9a"), {}, true)->isRoomStateReady());
    KorvoConvo *room = make(QStringLiteral("S9b"));
    QVERIFY(!room->isRoomStateReady());
    room->isMLSDowngrade = true;
    QVERIFY(room->isRoomStateReady());
    KorvoConvo *group = make(QStringLiteral("G9"));
    QVERIFY(!group->isRoomStateReady());
    QVERIFY(group->applyRoomStateEvent(makeEvent(1)));
    QVERIFY(group->isRoomStateReady());
}

void tst_KorvoConvoSettings::roomStateEvents()
{
    KorvoConvo *room = make(QStringLiteral("S10"));
    room->isMLSDowngrade = true;
    room->dirty = false;
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);

    QVERIFY(!room->applyRoomStateEvent(makeEvent(9)));
    QVERIFY(room->isMLSDowngrade);
    QVERIFY(!room->hasValidRoomStateEvents());
    {
        LogCapture log;
        QVERIFY(room->applyRoomStateEvent(makeEvent(2)));
        QVERIFY(log.contains(QStringLiteral("CLEAR MLS DOWNGRADE FLAG: downgraded chat is synced now")));
    }
    QVERIFY(!room->isMLSDowngrade);
    QVERIFY(room->dirty);
    QCOMPARE(changed.count(), 0); // it counted as synchronised already
    QVERIFY(room->hasValidRoomStateEvents());
    QVERIFY(room->applyRoomStateEvent(makeEvent(4, 31)));
    QVERIFY(!room->hasValidRoomStateEvents());

    KorvoConvo *fresh = make(QStringLiteral("S11"));
    changed.clear();
    QVERIFY(fresh->applyRoomStateEvent(makeEvent(1, 32, 0)));
    QCOMPARE(changed.count(), 1);
    QVERIFY(fresh->applyRoomStateEvent(makeEvent(2, 32, 0)));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!fresh->hasValidRoomStateEvents()); // no time

    // An event read from a room-state body carries what the body says.
    MessageBody_Control_State state;
    state.mutable_settings()->set_title("Plans");
    state.mutable_settings()->set_ttl(120);
    const KorvoRoomStateEvent read =
        KorvoRoomStateEvent::fromState(4, 4004, QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("u"), {}, 1,
                                       state);
    QCOMPARE(read.state.title.value_or(QString()), QStringLiteral("Plans"));
    QCOMPARE(read.state.ttl.value_or(0), 120);
}

void tst_KorvoConvoSettings::installedRoomState()
{
    RecordingRoomStateFactory factory;
    KorvoConvo::setRoomStateFactory(&factory);
    KorvoConvo *room = make(QStringLiteral("S12"));
    QCOMPARE(factory.log.first(), QStringLiteral("create S12"));
    QVERIFY(factory.log.contains(QStringLiteral("save %1").arg(room->id)));
    QVERIFY(!room->applyRoomStateEvent(makeEvent(1)));
    QVERIFY(room->applyRoomStateEvent(makeEvent(2)));
    QVERIFY(room->isRoomStateReady());

    // Loading a room that is not MLS reads its stored events.
    factory.log.clear();
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(QStringLiteral("S12"));
    QVERIFY(factory.log.contains(QStringLiteral("load %1").arg(room->id)));
}

void tst_KorvoConvoSettings::fileVault()
{
    KorvoConvo *room = make(QStringLiteral("S13"));
    FileVault vault;
    for (const char *guid : {"g-1", "", "g-3"})
        vault.add_files()->mutable_filemetadata()->set_guid(guid);
    std::string bytes;
    QVERIFY(vault.SerializeToString(&bytes));
    FileVaultInfo info;
    info.guid = QStringLiteral("copy");
    info.key = QByteArray(32, 'k');
    info.fileHash = QStringLiteral("hash");
    info.fileData = QByteArray::fromStdString(bytes);
    info.timestamp = 77;
    info.lastNumber = 5;

    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    room->setFileVault(info);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT guid FROM Korvo_FileVault WHERE convo = %1").arg(room->id)).toString(),
             QStringLiteral("copy"));
    FileVaultInfo sameCopy = info;
    sameCopy.fileData.clear();
    room->setFileVault(sameCopy);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(room->fileVault.fileData, info.fileData);

    // Deleting the conversation removes the local copies of the files with
    // a guid, empties the record and drops the row.
    QSignalSpy removal(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::fileContentRemovalRequested);
    const int id = room->id;
    KorvoConvo::deleteConvo(room, 2, false);
    QCOMPARE(removal.count(), 2);
    QCOMPARE(removal.at(0).at(0).toString(), QStringLiteral("g-1"));
    QCOMPARE(removal.at(1).at(0).toString(), QStringLiteral("g-3"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_FileVault WHERE convo = %1").arg(id)).toInt(), 0);
    QVERIFY(room->fileVault.guid.isEmpty());
    QCOMPARE(room->fileVault.lastNumber, 1);
    QCOMPARE(room->fileVault.timestamp, 0);
    delete room;
}

void tst_KorvoConvoSettings::purposeAndFlags()
{
    KorvoConvo *room = make(QStringLiteral("S14"));
    room->roomPurpose = QString(1500, QLatin1Char('p'));
    QCOMPARE(room->roomPurposeText().size(), 1000);
    QCOMPARE(scalar(QStringLiteral("SELECT length(roomPurpose) FROM Korvo_Convo WHERE _id = %1").arg(room->id)).toInt(),
             1000);

    // Announced even while announcements are off: the change is forced.
    room->notify = false;
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    room->setResendInProgress(true);
    room->setResendInProgress(true);
    QCOMPARE(changed.count(), 1);
    room->notify = true;
    // Reported only while the automatic resend is switched on.
    QVERIFY(!room->resendInProgress());
    m_fx->convoRules.autoResend = true;
    QVERIFY(room->resendInProgress());

    m_fx->convoRules.statusInterval = 300;
    room->setLastStatusRefreshTime(m_fx->convoRules.clock - 299);
    QVERIFY(!room->isUserStatusRefreshDue());
    room->setLastStatusRefreshTime(m_fx->convoRules.clock - 300);
    QVERIFY(room->isUserStatusRefreshDue());
}

void tst_KorvoConvoSettings::fromMessage()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    QSignalSpy added(KorvoDBCaches::convoList(), &KorvoNotifyList::addedItem);
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("G15"), nullptr, {bob, m_fx->self}, false, false);
    QCOMPARE(convo->destructTime, m_fx->convoRules.ttl);
    QCOMPARE(convo->bor, m_fx->convoRules.borLimit);
    QCOMPARE(convo->memberList(), QList<KorvoUser *>{bob});
    QVERIFY(!convo->persist);
    QCOMPARE(added.count(), 0);
    // Written once, with the member row, and later saves write nothing.
    QVERIFY(convo->id > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1").arg(convo->id)).toInt(), 1);
    convo->unreadMessages = 9;
    convo->dirty = true;
    QVERIFY(!convo->save());
}

QTEST_GUILESS_MAIN(tst_KorvoConvoSettings)
#include "tst_KorvoConvoSettings.moc"
