#pragma once

#include "messageservice/KorvoInboxFacts.h"
#include "messageservice/KorvoInboxModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// Conversations and users held in memory; every change the routing makes is
// recorded in `effects` by a short name, in order.
class FakeInboxModel : public KorvoCore::KorvoInboxModel
{
public:
    struct Convo
    {
        bool isMls = false;
        bool hasEvents = true;
        bool deleted = false;
        QSet<QString> memberHashes;
        QSet<QString> moderators;
        int changeState = 0;
    };

    KorvoCore::KorvoInboxFacts factsFor(KorvoCore::KorvoMessage *msg) override
    {
        KorvoCore::KorvoInboxFacts facts = nextFacts;
        facts.message = msg;
        return facts;
    }
    QString selfUserId() const override { return QStringLiteral("alice@x"); }
    QString selfServerIdHash() const override { return QStringLiteral("h-alice"); }
    QString memberDerivedVGroupID(const QString &peer) const override { return QStringLiteral("D-") + peer; }
    qint64 nowSeconds() const override { return 1700000000; }
    bool isConvoInTombstone(const QString &v) const override { return tombstones.contains(v); }
    RecoveredControl readRecoveredControl(const KorvoCore::KorvoInboxFacts &) const override { return recovered; }
    QString bodyDebugText(const KorvoCore::KorvoInboxFacts &) const override { return QStringLiteral("text: <body>"); }

    bool convoExists(const QString &v) const override { return convos.contains(v); }
    bool isMlsConvo(const QString &v) const override { return convos.value(v).isMls; }
    bool isConvoDeleted(const QString &v) const override { return convos.value(v).deleted; }
    bool hasRoomStateEvents(const QString &v) const override { return convos.value(v).hasEvents; }
    bool hasMember(const QString &v, const QString &hash) const override { return convos.value(v).memberHashes.contains(hash); }
    int memberCount(const QString &v) const override { return convos.value(v).memberHashes.size(); }
    bool hasModerators(const QString &v) const override { return !convos.value(v).moderators.isEmpty(); }
    bool isModerator(const QString &v, const QString &user) const override { return convos.value(v).moderators.contains(user); }
    QString convoTitle(const QString &) const override { return QStringLiteral("Title"); }
    QString memberListText(const QString &) const override { return QStringLiteral("bob@x"); }
    QString upgradedConvoFor(const QString &v) const override { return upgraded.value(v); }
    int changeState(const QString &v) const override { return convos.value(v).changeState; }

    void setChangeState(const QString &v, int state) override { convos[v].changeState = state; }
    void clearRemovalFlags(const QString &) override {}
    void deleteConvoLocally(const QString &v) override
    {
        effects << "deleteLocally";
        convos[v].deleted = true;
    }
    void createConvo(const KorvoCore::KorvoInboxFacts &facts) override
    {
        effects << "create";
        convos.insert(facts.vGroupID, Convo{});
        creators.insert(facts.vGroupID, facts.senderUserId);
    }
    void announceRetentionPolicy(const QString &, qint64 moment) override
    {
        effects << "retention";
        retentionMoment = moment;
    }
    void addSenderAsMember(const QString &v, const KorvoCore::KorvoInboxFacts &facts, qint64) override
    {
        effects << "member";
        convos[v].memberHashes.insert(facts.senderServerIdHash);
    }
    void refreshUserStatus(const QString &) override { effects << "status"; }
    void attachToConvo(const KorvoCore::KorvoInboxFacts &, const QString &) override { effects << "attach"; }
    void addToConvo(const QString &, const KorvoCore::KorvoInboxFacts &, bool outboxCopy) override
    {
        effects << (outboxCopy ? "addOutbox" : "add");
    }
    void lowerNextExpiry(const QString &, const KorvoCore::KorvoInboxFacts &) override { ++expiryLowered; }
    void touchSender(const KorvoCore::KorvoInboxFacts &, bool) override {}
    void sendRecoveryRequest(const QString &) override { effects << "recover"; }
    void setLastRecoverTime(const QString &, qint64 seconds) override { lastRecover = seconds; }

    void removeMessage(const KorvoCore::KorvoInboxFacts &) override { effects << "remove"; }
    void removeSelfOutbox(const KorvoCore::KorvoInboxFacts &) override { effects << "removeOutbox"; }
    void reapSelfOutbox(const KorvoCore::KorvoInboxFacts &) override { effects << "reapOutbox"; }
    void reapMessage(const KorvoCore::KorvoInboxFacts &) override { effects << "reap"; }

    QHash<QString, Convo> convos;
    QSet<QString> tombstones;
    QHash<QString, QString> upgraded;
    QHash<QString, QString> creators;
    RecoveredControl recovered = RecoveredControl::Fine;
    KorvoCore::KorvoInboxFacts nextFacts;
    QStringList effects;
    qint64 retentionMoment = 0;
    qint64 lastRecover = 0;
    int expiryLowered = 0;
};
