#pragma once

#include "messageservice/KorvoDeferredSaves.h"
#include "messageservice/KorvoInboxModel.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace KorvoCore {

class KorvoConvo;
class KorvoInbox;
class KorvoUser;
class KorvoUserSession;

// What the incoming routing asks of the messaging model, answered from the
// records on the commit thread: the conversation list and its conversations,
// the users cache, the message records and the tombstone table.
//
// Where a record does not hold a fact yet, the answer is a fixed fallback:
// - transport: 1 (legacy) unless the record carries "korvoTransport"; only
//   the switchboard and the download worker commit messages here;
// - recovery marks: the dynamic properties "korvoRecoveryMessage" and
//   "korvoFromRecoveryResponse" (false when unset);
// - the models' change state lives on the conversation as the property
//   "korvoChangeState"; the conversation has no removal flags to clear;
// - user status refreshes and room recovery requests go to the hooks handed
//   in; without a hook they are only logged. The data-retention notice is
//   asked for through the conversation notifier, as a member added later is.
// The message bodies' debug text names the fields set, never their values.
// While the commit worker defers saves (the log-on backlog), a sender's
// last-active time is kept in the record and written once per block save.
class KorvoRuntimeInboxModel : public KorvoInboxModel, public KorvoDeferredSaves
{
public:
    struct Hooks
    {
        // The signed-in user's session when a message carries none.
        std::function<const KorvoUserSession *()> session;
        std::function<void(KorvoUser *user)> refreshUserStatus;
        std::function<void(KorvoConvo *convo)> sendRecoveryRequest;
    };

    explicit KorvoRuntimeInboxModel(Hooks hooks);

    KorvoInboxFacts factsFor(KorvoMessage *msg) override;

    QString selfUserId() const override;
    QString selfServerIdHash() const override;
    QString memberDerivedVGroupID(const QString &peerUserId) const override;
    qint64 nowSeconds() const override;
    bool isConvoInTombstone(const QString &vGroupID) const override;
    RecoveredControl readRecoveredControl(const KorvoInboxFacts &facts) const override;
    QString bodyDebugText(const KorvoInboxFacts &facts) const override;

    bool convoExists(const QString &vGroupID) const override;
    bool isMlsConvo(const QString &vGroupID) const override;
    bool isConvoDeleted(const QString &vGroupID) const override;
    bool hasRoomStateEvents(const QString &vGroupID) const override;
    bool hasMember(const QString &vGroupID, const QString &serverIdHash) const override;
    int memberCount(const QString &vGroupID) const override;
    bool hasModerators(const QString &vGroupID) const override;
    bool isModerator(const QString &vGroupID, const QString &userId) const override;
    QString convoTitle(const QString &vGroupID) const override;
    QString memberListText(const QString &vGroupID) const override;
    QString upgradedConvoFor(const QString &vGroupID) const override;
    int changeState(const QString &vGroupID) const override;

    void setChangeState(const QString &vGroupID, int state) override;
    void clearRemovalFlags(const QString &vGroupID) override;
    void deleteConvoLocally(const QString &vGroupID) override;
    void createConvo(const KorvoInboxFacts &facts) override;
    void announceRetentionPolicy(const QString &vGroupID, qint64 moment) override;
    void addSenderAsMember(const QString &vGroupID, const KorvoInboxFacts &facts, qint64 now) override;
    void refreshUserStatus(const QString &userId) override;
    void attachToConvo(const KorvoInboxFacts &facts, const QString &vGroupID) override;
    void addToConvo(const QString &vGroupID, const KorvoInboxFacts &facts, bool outboxCopy) override;
    void lowerNextExpiry(const QString &vGroupID, const KorvoInboxFacts &facts) override;
    void touchSender(const KorvoInboxFacts &facts, bool outboxCopy) override;
    void sendRecoveryRequest(const QString &vGroupID) override;
    void setLastRecoverTime(const QString &vGroupID, qint64 seconds) override;

    void removeMessage(const KorvoInboxFacts &facts) override;
    void removeSelfOutbox(const KorvoInboxFacts &facts) override;
    void reapSelfOutbox(const KorvoInboxFacts &facts) override;
    void reapMessage(const KorvoInboxFacts &facts) override;

    // KorvoDeferredSaves
    void setSavesDeferred(bool deferred) override;
    void saveDeferred() override;

private:
    const KorvoUserSession *session() const;
    KorvoUser *self() const;
    static KorvoConvo *convo(const QString &vGroupID);
    static KorvoInbox *inbox(const KorvoInboxFacts &facts);
    static KorvoMessage *selfOutbox(const KorvoInboxFacts &facts);

    Hooks m_hooks;
    // The session of the message being routed: every question about one
    // message follows its factsFor on the same thread.
    const KorvoUserSession *m_messageSession = nullptr;
    bool m_savesDeferred = false;
    // Senders touched since the last block save, each once.
    QList<QPointer<KorvoUser>> m_unsavedSenders;
};

} // namespace KorvoCore
