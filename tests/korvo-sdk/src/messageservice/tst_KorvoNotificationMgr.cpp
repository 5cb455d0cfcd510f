// The notification manager: one pushNotification per received, unread,
// non-control, non-call message added to a watched conversation's list.

#include "messageservice/KorvoNotificationMgr.h"

#include "database/KorvoNotifyList.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

// Conversations are plain records named by their id, each with a list.
class FakeLists : public KorvoNotificationMgr::Lists
{
public:
    KorvoNotifyList *convoList() const override { return &convos; }
    KorvoNotifyList *messageList(KorvoDBObject *convo) const override
    {
        auto &list = messages[convo->objectName()];
        if (!list)
            list = std::make_unique<KorvoNotifyList>();
        return list.get();
    }
    KorvoDBObject *addConvo(const QString &id, bool announce)
    {
        auto *convo = new KorvoDBObject(&holder);
        convo->setObjectName(id);
        convos.addItem(id, convo, announce);
        return convo;
    }

    QObject holder;
    mutable KorvoNotifyList convos;
    mutable std::map<QString, std::unique_ptr<KorvoNotifyList>> messages;
};

KorvoInbox *received(QObject *parent, int type, bool read = false)
{
    auto *message = new KorvoInbox(1, false, "id", "g1", type, 0, 1, 0, "a", "u", 1, nullptr, nullptr);
    message->setParent(parent);
    message->isRead = read;
    KorvoNotificationMgr::setNotificationPending(message, true);
    return message;
}

} // namespace

class tst_KorvoNotificationMgr : public QObject
{
    Q_OBJECT

private slots:
    void notifiesReceivedMessagesOnce_data();
    void notifiesReceivedMessagesOnce();
    void followsConversationsComingAndGoing();
};

void tst_KorvoNotificationMgr::notifiesReceivedMessagesOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("pushes");
    QTest::newRow("text") << 1000 << false << 1;
    QTest::newRow("file") << 3000 << false << 1;
    QTest::newRow("control message") << 4001 << false << 0;
    QTest::newRow("call message") << 7000 << false << 0;
    QTest::newRow("already read") << 1000 << true << 0;
}

void tst_KorvoNotificationMgr::notifiesReceivedMessagesOnce()
{
    QFETCH(int, type);
    QFETCH(bool, read);
    QFETCH(int, pushes);

    FakeLists lists;
    KorvoDBObject *convo = lists.addConvo("g1", false);
    KorvoNotificationMgr manager(&lists);
    manager.connectConvoList();
    manager.connectConvoList();
    QSignalSpy spy(&manager, &KorvoNotificationMgr::pushNotification);

    KorvoInbox *message = received(&lists.holder, type, read);
    KorvoNotifyList *list = lists.messageList(convo);
    list->emitAddedItem(message);
    list->emitAddedItem(message);
    QCOMPARE(spy.count(), pushes);
    QVERIFY(!KorvoNotificationMgr::notificationPending(message));
}

void tst_KorvoNotificationMgr::followsConversationsComingAndGoing()
{
    FakeLists lists;
    KorvoNotificationMgr manager(&lists);
    manager.connectConvoList();
    QSignalSpy spy(&manager, &KorvoNotificationMgr::pushNotification);

    KorvoDBObject *later = lists.addConvo("g2", true);
    QCOMPARE(manager.watchedCount(), 1);
    lists.messageList(later)->emitAddedItem(received(&lists.holder, 1000));
    QCOMPARE(spy.count(), 1);

    // An outgoing record is never notified.
    auto *sent = new KorvoOutbox(4, 1, 0, 1000, {}, "t", 0, 0, "u", "a", 0, nullptr);
    sent->setParent(&lists.holder);
    KorvoNotificationMgr::setNotificationPending(sent, true);
    lists.messageList(later)->emitAddedItem(sent);
    QCOMPARE(spy.count(), 1);

    lists.convos.removeItem("g2");
    QCOMPARE(manager.watchedCount(), 0);
    lists.messageList(later)->emitAddedItem(received(&lists.holder, 1000));
    QCOMPARE(spy.count(), 1);

    manager.disconnectConvoList();
    manager.disconnectConvoList();
    lists.addConvo("g3", true);
    QCOMPARE(manager.watchedCount(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoNotificationMgr)
#include "tst_KorvoNotificationMgr.moc"
