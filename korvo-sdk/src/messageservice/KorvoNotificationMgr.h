#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class KorvoDBObject;
class KorvoNotifyList;

namespace KorvoCore {

class KorvoInbox;

// Decides which received messages deserve a desktop notification: it watches
// the message list of every conversation and emits pushNotification for a
// newly received, unread message that is neither a control nor a call
// message. Showing it is the application shell's business.
class KorvoNotificationMgr : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("messaging/KorvoInbox.h")

public:
    // Where the lists come from. None handed in: the global conversation
    // list, and no message list for any conversation.
    class Lists
    {
    public:
        virtual ~Lists() = default;
        virtual KorvoNotifyList *convoList() const;
        virtual KorvoNotifyList *messageList(KorvoDBObject *convo) const;
    };

    explicit KorvoNotificationMgr(const Lists *lists = nullptr, QObject *parent = nullptr);
    ~KorvoNotificationMgr() override;

    void connectConvoList();
    void disconnectConvoList();
    int watchedCount() const;

    // The mark a received record carries until it has been considered once.
    static bool notificationPending(const QObject *message);
    static void setNotificationPending(QObject *message, bool pending);

signals:
    void pushNotification(KorvoCore::KorvoInbox *inbox);

public slots:
    void slotConvoAdded(KorvoDBObject *item);
    void slotConvoDeleted(KorvoDBObject *item);
    void slotHandleNotification(KorvoDBObject *item);

private:
    void watch(KorvoDBObject *convo);

    const Lists *m_lists = nullptr;
    Lists m_fallbackLists;
    QPointer<KorvoNotifyList> m_convoList;
    // Conversations are added and removed on the thread that changes the
    // list (the commit worker for one opened by a received message), so the
    // watch starts there, before that conversation's first message is added;
    // the map of watched lists is shared between those threads.
    mutable QMutex m_watchMutex;
    QHash<QString, QPointer<KorvoNotifyList>> m_watchedLists;
};

} // namespace KorvoCore
