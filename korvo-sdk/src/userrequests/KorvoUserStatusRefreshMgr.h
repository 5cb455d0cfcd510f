#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoGetUserStatusContext;
class KorvoProfileJobContext;
class KorvoSession;
class KorvoUser;
class KorvoUserStatusResponse;

// Keeps the client's picture of other users current: starts status requests
// for lists of users, one named user and the members of an opened
// conversation, applies every status reply (keys, flags, levels, profile
// downloads) and keeps the store of pending user actions that the interface
// settles. The store is changed on the task thread (replies) and the GUI
// thread (queries and decisions), always under one mutex; a record leaves
// every list, and its request's list, under that mutex before it is deleted.
class KorvoUserStatusRefreshMgr : public QObject
{
    Q_OBJECT

public:
    // One user of a conversation check and its kind, "inactive" or "unverified".
    using UserCheck = QPair<KorvoUser *, QString>;

    static constexpr int loginRefreshArgument = 40;
    static constexpr int deleteJobArgument = 41;

    KorvoUserStatusRefreshMgr();
    ~KorvoUserStatusRefreshMgr() override;

    // The runtime's manager, reached by the status requests; none: replies
    // are parsed but not applied.
    static void setInstalled(KorvoUserStatusRefreshMgr *manager);
    static KorvoUserStatusRefreshMgr *installed();
    static void handleReplyOfInstalled(KorvoGetUserStatusContext *context);

    // Record ownership between a request and the store.
    static void adoptRecord(KorvoGetUserStatusContext *context, KorvoUserStatusResponse *record);
    static void releaseRecords(KorvoGetUserStatusContext *context);

    void refreshConvo(const QString &vGroupID);
    void handleStatusReply(KorvoGetUserStatusContext *context);

    // ---- pending user actions ----
    bool checkConvoUsers(KorvoConvo *convo, QList<UserCheck> &result);
    void checkConvoUsersActions(KorvoConvo *convo, QList<UserCheck> &result);
    bool convoHasPendingUserActions(KorvoConvo *convo) const;
    bool hasPendingUserActions(KorvoUser *user) const;
    bool hasInactiveAction(KorvoUser *user) const;
    bool hasUnverifiedAction(KorvoUser *user) const;
    bool userAddedCheckStatus(KorvoUser *user);
    bool usersActionsVerify(const QString &userIdHash);
    bool usersActionsRemove(const QString &userIdHash);
    void addUnverifiedAction(KorvoUser *user);
    bool shouldRecordAction(KorvoUserStatusResponse *record);
    void recordAction(KorvoUserStatusResponse *record);
    void confirmInactive(KorvoUserStatusResponse *record);
    // At session close: every action record is deleted.
    void clearPendingRequests();
    // Counts of the store's lists (all, inactive, unverified, network change).
    QList<int> storeCounts() const;

signals:
    void signalUsersActionsPending(KorvoCore::KorvoConvo *convo);
    void signalUserKeyChanged(KorvoCore::KorvoUser *user);
    void signalInitialLoginUserStatusRefreshComplete();

public slots:
    void slotBatchUserStatusRefreshRequest(KorvoCore::KorvoSession *session, QList<KorvoCore::KorvoUser *> &users,
                                           bool forceKeyUpdate);
    void slotBatchUserStatusRefreshRequest(KorvoCore::KorvoSession *session, QList<KorvoCore::KorvoUser *> &users);
    void slotSingleUserIdStatusRefreshRequest(const QString &userId);
    void clearIncorrectTransitiveKeysForUser(KorvoCore::KorvoUser *user, QByteArray correctKey);

private:
    using ActionList = QList<KorvoUserStatusResponse *>;

    static QRecursiveMutex &storeMutex();
    void submitStatus(KorvoSession *session, const QList<KorvoUser *> &users, bool forceKeyUpdate);
    void applySelfRecord(KorvoUserStatusResponse *record, bool *convoChanged, bool announceConvos,
                         QList<KorvoUser *> *profiles);
    void applyOtherRecord(KorvoUserStatusResponse *record, bool *convoChanged, bool announceConvos,
                          QList<KorvoUser *> *profiles);
    void applyKeyChange(KorvoUser *user, const QByteArray &key);
    void startProfileJob(KorvoGetUserStatusContext *context, const QList<KorvoUser *> &profiles);
    void onProfileJobCompleted(KorvoProfileJobContext *job);

    // Store helpers; the caller holds the store mutex.
    static KorvoUserStatusResponse *findAction(const ActionList &list, const KorvoUser *user);
    static KorvoUserStatusResponse *takeActionOfUser(ActionList &list, const KorvoUser *user);
    KorvoUserStatusResponse *takeActions(const KorvoUser *user);
    void disposeRecord(KorvoUserStatusResponse *record);
    void dropFromStore(KorvoUserStatusResponse *record);
    ActionList actionsOfConvo(KorvoConvo *convo, int kind) const;
    static bool isInModeratedRoom(KorvoUser *user);
    static KorvoUser *userForIdHash(const QString &userIdHash);

    ActionList actions;
    ActionList inactiveActions;
    ActionList unverifiedActions;
    ActionList networkChangeActions;
};

} // namespace KorvoCore
