#include "messageservice/KorvoInboxRouter.h"

#include "messageservice/KorvoInboxFacts.h"
#include "messageservice/KorvoInboxModel.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoControlMessage.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "process/KorvoLog.h"

#include <QDebug>
#include <QUuid>

namespace KorvoCore {

namespace {

constexpr int kNoManagersMode = KorvoMsgSubscriberMgr::kNoManagersMode;
constexpr int kLegacyTransport = 1;
constexpr int kChangeCreated = 1;
constexpr int kChangeChanged = 2;
constexpr int kChangeDeleted = 3;

// Conversation identifiers are cut to 15 characters and app id hashes to 10
// while user data is redacted.
QString convoIdText(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

QString hashText(const QString &hash)
{
    return KorvoLog::redactUserData() ? hash.left(10) : hash;
}

QString userText(const QString &userId)
{
    return KorvoLog::userData(userId);
}

bool isRoomOrGroup(int convoType)
{
    return convoType == 1 || convoType == 2;
}

bool isOneOf(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Types that never stay as a received copy: recovery and room-key traffic.
bool isTransientControl(int msgType)
{
    return isOneOf(msgType, {4006, 4007, 4015, 4016});
}

bool isEdit(int msgType)
{
    return msgType == 9000 || msgType == 9100;
}

// Outbox copies of these types are not listed in a conversation.
bool isUnlistedOutboxType(int msgType)
{
    return isOneOf(msgType, {4006, 4007, 9000, 9100, 9200}) || (msgType >= 4011 && msgType <= 4017);
}

QString ctlTypeName(int msgType)
{
    return KorvoControlMessage::msgTypeName(msgType);
}

} // namespace

KorvoInboxRouter::KorvoInboxRouter(KorvoMsgSubscriberMgr &registry, KorvoInboxModel &model, Options options)
    : m_registry(registry), m_model(model), m_options(options)
{
}

bool KorvoInboxRouter::isVisibleType(int msgType, bool editsDisabled)
{
    if (editsDisabled)
        return !isOneOf(msgType, {4006, 4007, 4013, 4015, 4016, 9200});
    return !(isOneOf(msgType, {4005, 4006, 4007, 9000, 9100, 9200}) || (msgType >= 4011 && msgType <= 4017));
}

bool KorvoInboxRouter::processInbox(KorvoInboxFacts &facts)
{
    if (facts.msgClass == KorvoMessage::kUnknownClass)
        facts.msgClass = KorvoMessage::msgClassForType(facts.msgType);
    if (m_options.runtimeMode != kNoManagersMode && !facts.deleted) {
        if (validateInboxMessage(facts)) {
            dispatchInbox(facts);
        } else {
            if (facts.isFromSelf && facts.hasSelfOutbox && !facts.selfOutboxDeleted)
                removeSelfOutbox(facts);
            removeMessage(facts);
        }
    }
    finishInbox(facts);
    return true;
}

// ---- validation ----

bool KorvoInboxRouter::validateInboxMessage(KorvoInboxFacts &facts)
{
    const bool convoExists = m_model.convoExists(facts.vGroupID);
    for (Verdict verdict : {checkMlsAndTransport(facts, convoExists), checkRecoveredControl(facts, convoExists)}) {
        if (verdict != Verdict::GoOn)
            return verdict == Verdict::Accept;
    }
    if (!convoExists)
        return checkMissingConvo(facts) == Verdict::Accept;

    if (!facts.hasSender) {
        qDebug().noquote() << "MESSAGE COMMIT: ignoring message from invalid sender: <unknown user>";
        return false;
    }
    const QString &vGroupID = facts.vGroupID;
    const int convoType = KorvoConvo::convoTypeForVGroupID(vGroupID);
    const bool trusted = facts.senderServerIdHash == m_model.selfServerIdHash()
                         || m_model.hasMember(vGroupID, facts.senderServerIdHash);
    bool nonMemberVerification = false;
    if (convoType == 0 && !trusted) {
        if (facts.msgClass != 2) {
            qDebug().noquote() << "MESSAGE COMMIT: ignoring message from sender, not in 1-To-1: "
                                      + userText(facts.senderUserId) + "\n1-To-1 Info: ("
                                      + KorvoLog::userData(m_model.convoTitle(vGroupID)) + ", "
                                      + convoIdText(vGroupID) + ")\n1-To-1 Members: { "
                                      + KorvoLog::userData(m_model.memberListText(vGroupID)) + " }";
            return false;
        }
        nonMemberVerification = true;
    }
    if (facts.msgClass == 3 || isRoomOrGroup(convoType)) {
        const Verdict verdict = checkRoomRules(facts, trusted);
        if (verdict != Verdict::GoOn)
            return verdict == Verdict::Accept;
    }
    return checkByClass(facts, nonMemberVerification) == Verdict::Accept;
}

KorvoInboxRouter::Verdict KorvoInboxRouter::checkMlsAndTransport(const KorvoInboxFacts &facts, bool convoExists) const
{
    if (convoExists && m_model.isMlsConvo(facts.vGroupID)) {
        if (facts.transport != kLegacyTransport || isOneOf(facts.msgType, {4012, 4014, 4017}))
            return Verdict::Accept;
        qDebug().noquote() << "MESSAGE VALIDATION: Discarding legacy message for existing MLS conversation.";
        return Verdict::Drop;
    }
    if (!convoExists && facts.transport == kLegacyTransport) {
        const QUuid uuid = QUuid::fromString(facts.vGroupID);
        if (!uuid.isNull()) {
            qDebug().noquote() << "MESSAGE VALIDATION: Discarding legacy message for non-existent MLS conversation.";
            return Verdict::Drop;
        }
    }
    if (facts.deleted)
        return Verdict::Drop;
    const bool createsRoom = facts.msgClass == 3 && (facts.msgType == 4001 || facts.msgType == 4002);
    if (!createsRoom && m_model.isConvoInTombstone(facts.vGroupID)) {
        qDebug().noquote() << "vgroup id:" << convoIdText(facts.vGroupID)
                           << "has been deleted and this message will be ignored";
        return Verdict::Drop;
    }
    return Verdict::GoOn;
}

KorvoInboxRouter::Verdict KorvoInboxRouter::checkRecoveredControl(const KorvoInboxFacts &facts, bool convoExists)
{
    if (!facts.isRecoveryMessage || facts.msgClass != 3)
        return Verdict::GoOn;
    const KorvoInboxModel::RecoveredControl control = m_model.readRecoveredControl(facts);
    if (control == KorvoInboxModel::RecoveredControl::Unreadable)
        return Verdict::Drop;
    if (control == KorvoInboxModel::RecoveredControl::SelfNotMember && isOneOf(facts.msgType, {4001, 4002, 4004})) {
        qWarning().noquote() << "MESSAGE COMMIT: ignoring secure room control recovery message because SELF is not a "
                                "member of room/group, CtlMsgType = "
                                    + ctlTypeName(facts.msgType);
        if (convoExists)
            m_model.deleteConvoLocally(facts.vGroupID);
        return Verdict::Drop;
    }
    return Verdict::GoOn;
}

KorvoInboxRouter::Verdict KorvoInboxRouter::checkMissingConvo(KorvoInboxFacts &facts) const
{
    const int convoType = KorvoConvo::convoTypeForVGroupID(facts.vGroupID);
    if (convoType == 0 && facts.transport == kLegacyTransport && checkMissingOneToOne(facts) == Verdict::Drop)
        return Verdict::Drop;
    switch (facts.msgClass) {
    case 0:
        return Verdict::Accept;
    case 3:
        if (isOneOf(facts.msgType, {4001, 4002, 4004}))
            return Verdict::Accept;
        if (isOneOf(facts.msgType, {4011, 4012, 4013, 4014, 4017})) {
            if (isRoomOrGroup(convoType)) {
                qDebug().noquote()
                    << "MESSAGE COMMIT: received secure room message for non-existing convo, , scheduling room recovery.";
                facts.needsRoomRecovery = true;
            }
            return Verdict::Accept;
        }
        qDebug().noquote() << "MESSAGE COMMIT: ignoring secure room control message for non-existing convo, CtlMsgType = "
                                  + ctlTypeName(facts.msgType) + ", Sender = " + userText(facts.senderUserId);
        return Verdict::Drop;
    case 1: case 2: case 4: case 5: case 6: case 7:
        if (isRoomOrGroup(convoType)) {
            qDebug().noquote()
                << "MESSAGE COMMIT: received secure room message for non-existing convo, scheduling room recovery.";
            facts.needsRoomRecovery = true;
        }
        return Verdict::Accept;
    default:
        qDebug().noquote() << "MESSAGE COMMIT: Invalid/Unsupported message class, Protobuf = "
                                  + m_model.bodyDebugText(facts);
        return Verdict::Drop;
    }
}

// A legacy one-to-one conversation may only be opened under the identifier
// derived from its two members; any other id would let a sender plant
// conversations that are not theirs.
KorvoInboxRouter::Verdict KorvoInboxRouter::checkMissingOneToOne(const KorvoInboxFacts &facts) const
{
    const QString peer = facts.isFromSelf ? facts.selfOutboxTargetUserId : facts.senderUserId;
    if (!peer.isEmpty() && m_model.memberDerivedVGroupID(peer) == facts.vGroupID)
        return Verdict::GoOn;
    qDebug().noquote() << "MESSAGE COMMIT: ignoring 1-To-1 message for a conversation id not derived from its members, "
                          "Sender = "
                              + userText(facts.senderUserId);
    return Verdict::Drop;
}

KorvoInboxRouter::Verdict KorvoInboxRouter::checkRoomRules(const KorvoInboxFacts &facts, bool senderTrusted) const
{
    const QString &vGroupID = facts.vGroupID;
    const int convoType = KorvoConvo::convoTypeForVGroupID(vGroupID);
    const bool synced = isRoomStateSynced(vGroupID, convoType);
    if (isRoomOrGroup(convoType) && !senderTrusted && synced) {
        qDebug().noquote() << "MESSAGE COMMIT: ignoring message from sender, not in secure room: "
                                  + userText(facts.senderUserId) + "\nRoom Info: ("
                                  + KorvoLog::userData(m_model.convoTitle(vGroupID)) + ", " + convoIdText(vGroupID)
                                  + ")\nRoom Members: { " + KorvoLog::userData(m_model.memberListText(vGroupID)) + " }";
        return Verdict::Drop;
    }
    if (facts.msgClass != 3)
        return Verdict::GoOn;

    const auto acceptIf = [](bool accept) { return accept ? Verdict::Accept : Verdict::Drop; };
    const bool isSelf = facts.senderUserId == m_model.selfUserId();
    const bool nonModerator = convoType == 1 && m_model.hasModerators(vGroupID)
                              && !m_model.isModerator(vGroupID, facts.senderUserId);
    switch (facts.msgType) {
    case 4001: case 4007: case 4016:
        return acceptIf(isRoomOrGroup(convoType) && !synced);
    case 4006: case 4015:
        return acceptIf(isRoomOrGroup(convoType) && synced);
    case 4002: case 4004:
        if (convoType == 0)
            return Verdict::Drop;
        if (nonModerator && !facts.fromRecoveryResponse) {
            qDebug().noquote() << "MESSAGE COMMIT: Error, Non-Moderator attempting to modify secure room. ("
                                      + userText(facts.senderUserId) + ", " + hashText(facts.senderAppIdHash) + ", "
                                      + KorvoLog::userData(m_model.convoTitle(vGroupID)) + ")";
            return Verdict::Drop;
        }
        return Verdict::Accept;
    case 4003:
        return acceptIf(convoType != 0);
    case 4005:
        if (convoType == 1)
            return acceptIf(!nonModerator);
        return acceptIf(isSelf);
    default:
        return Verdict::Accept;
    }
}

KorvoInboxRouter::Verdict KorvoInboxRouter::checkByClass(KorvoInboxFacts &facts, bool nonMemberVerification)
{
    const int convoType = KorvoConvo::convoTypeForVGroupID(facts.vGroupID);
    switch (facts.msgClass) {
    case 0:
        return Verdict::Accept;
    case 2:
        return nonMemberVerification ? checkVerificationFromNonMember(facts) : Verdict::Accept;
    case 1: case 4: case 5: case 6: case 7:
        if (isRoomOrGroup(convoType) && !isRoomStateSynced(facts.vGroupID, convoType)) {
            qDebug().noquote()
                << "MESSAGE COMMIT: received room message for unsynced convo, syncing room via Recovery Request.";
            facts.needsRoomRecovery = true;
        }
        return Verdict::Accept;
    default:
        qDebug().noquote() << "MESSAGE COMMIT: Invalid/Unsupported message class, Protobuf = "
                                  + m_model.bodyDebugText(facts);
        return Verdict::Drop;
    }
}

// An empty one-to-one conversation is patched with the sender of a key
// verification, but only when the conversation is the sender's: its
// identifier must be the one derived from the signed-in user and the sender.
KorvoInboxRouter::Verdict KorvoInboxRouter::checkVerificationFromNonMember(const KorvoInboxFacts &facts)
{
    const QString &vGroupID = facts.vGroupID;
    const QString members = KorvoLog::userData(m_model.memberListText(vGroupID));
    if (m_model.memberCount(vGroupID) == 0 && m_model.memberDerivedVGroupID(facts.senderUserId) == vGroupID) {
        qDebug().noquote() << "MESSAGE COMMIT: WARNING, 1-To-1 convo for received verification message from "
                                  + userText(facts.senderUserId) + " is empty.\n1-To-1 Info: ("
                                  + convoIdText(vGroupID) + ")\n1-To-1 Members: { " + members
                                  + " }, convo will be patched.";
        m_model.addSenderAsMember(vGroupID, facts, m_model.nowSeconds());
        if (facts.senderSigningKeyEmpty && facts.senderUserId != m_model.selfUserId())
            m_model.refreshUserStatus(facts.senderUserId);
        return Verdict::Accept;
    }
    qDebug().noquote() << "MESSAGE COMMIT: ERROR, ignoring verification message from sender, not in 1-To-1: "
                              + userText(facts.senderUserId) + "\n1-To-1 Info: (" + convoIdText(vGroupID)
                              + ")\n1-To-1 Members: { " + members + " }";
    return Verdict::Drop;
}

bool KorvoInboxRouter::isRoomStateSynced(const QString &vGroupID, int convoType) const
{
    return convoType == 0 || m_model.isMlsConvo(vGroupID) || m_model.hasRoomStateEvents(vGroupID);
}

// ---- dispatch ----

bool KorvoInboxRouter::dispatchInbox(KorvoInboxFacts &facts)
{
    if (facts.deleted)
        return false;
    QString convoId = facts.vGroupID;
    bool created = false;
    qint64 moment = 0;
    if (!resolveConvo(facts, convoId, created, moment))
        return false;
    addToConvo(facts, convoId);
    if (facts.needsRoomRecovery)
        requestRoomRecovery(facts, convoId);
    if (facts.msgClass != 0)
        offerToManagers(facts);

    if (m_model.isConvoDeleted(convoId))
        m_model.setChangeState(convoId, kChangeDeleted);
    else if (created)
        m_model.setChangeState(convoId, kChangeCreated);
    else if (m_model.changeState(convoId) != kChangeCreated)
        m_model.setChangeState(convoId, kChangeChanged);
    return true;
}

bool KorvoInboxRouter::resolveConvo(KorvoInboxFacts &facts, QString &convoId, bool &created, qint64 &moment)
{
    if (m_model.convoExists(convoId)) {
        m_model.clearRemovalFlags(convoId);
        return true;
    }
    const QString upgraded = m_model.upgradedConvoFor(convoId);
    if (!upgraded.isEmpty()) {
        qInfo().noquote() << "MLS SERVICE MIGRATION: routing message for upgraded chat, { src : "
                                 + convoIdText(convoId) + ", dest : " + convoIdText(upgraded) + " }";
        m_model.attachToConvo(facts, upgraded);
        if (facts.msgClass == 3)
            return false;
        convoId = upgraded;
        m_model.clearRemovalFlags(convoId);
        return true;
    }
    if (facts.msgType == 9200) {
        qDebug().noquote() << "MESSAGE COMMIT: Ignoring read-receipt, convo not found.";
        removeMessage(facts);
        return false;
    }
    m_model.createConvo(facts);
    created = true;
    moment = qint64(facts.timestamp) - 1;
    if (KorvoConvo::convoTypeForVGroupID(convoId) == 0)
        m_model.announceRetentionPolicy(convoId, moment);
    return true;
}

void KorvoInboxRouter::addToConvo(const KorvoInboxFacts &facts, const QString &convoId)
{
    const bool oneToOne = KorvoConvo::convoTypeForVGroupID(facts.vGroupID) == 0;
    if (!facts.isFromSelf) {
        if (!isVisibleType(facts.msgType, m_options.editsDisabled))
            return;
        m_model.addToConvo(convoId, facts, false);
        if (oneToOne)
            m_model.touchSender(facts, false);
        return;
    }
    if (!facts.hasSelfOutbox || isUnlistedOutboxType(facts.selfOutboxType))
        return;
    m_model.addToConvo(convoId, facts, true);
    if (facts.selfOutboxTtl > 0
        && m_model.nowSeconds() < qint64(facts.selfOutboxTimestamp) + facts.selfOutboxTtl)
        m_model.lowerNextExpiry(convoId, facts);
    if (oneToOne)
        m_model.touchSender(facts, true);
}

void KorvoInboxRouter::requestRoomRecovery(const KorvoInboxFacts &facts, const QString &convoId)
{
    KorvoMsgSubscriber *roomMgr = m_registry.recoveryMgr();
    if (!roomMgr) {
        qCritical().noquote() << "MESSAGE COMMIT: SECURE ROOM MANAGER - Not initialized.";
        return;
    }
    if (roomMgr->queueSendRecoveryRequestIfQueuing(facts.vGroupID))
        return;
    if (!m_model.convoExists(convoId))
        return;
    m_model.sendRecoveryRequest(convoId);
    m_model.setLastRecoverTime(convoId, m_model.nowSeconds());
}

void KorvoInboxRouter::offerToManagers(const KorvoInboxFacts &facts)
{
    const int convoType = KorvoConvo::convoTypeForVGroupID(facts.vGroupID);
    for (KorvoMsgSubscriber *subscriber : m_registry.subscribers()) {
        if (!subscriber->acceptsMessage(convoType, facts.msgType, facts.isFromSelf))
            continue;
        if (!subscriber->processInbox(facts.message))
            qCritical().noquote() << "MESSAGE COMMIT: Failure dispatching inbox to subscriber.";
    }
}

// ---- finish ----

void KorvoInboxRouter::finishInbox(KorvoInboxFacts &facts)
{
    if (facts.isFromSelf) {
        removeMessage(facts);
        if (facts.hasSelfOutbox) {
            if (isTransientControl(facts.selfOutboxType) || isEdit(facts.selfOutboxType))
                removeSelfOutbox(facts);
            if (facts.selfOutboxDeleted) {
                m_model.reapSelfOutbox(facts);
                facts.hasSelfOutbox = false;
            }
        }
    } else if (isTransientControl(facts.msgType)) {
        removeMessage(facts);
    } else if (isEdit(facts.msgType) && m_options.runtimeMode != kNoManagersMode && !m_options.editsDisabled) {
        removeMessage(facts);
    }
    if (facts.deleted)
        m_model.reapMessage(facts);
}

void KorvoInboxRouter::removeMessage(KorvoInboxFacts &facts)
{
    if (facts.deleted)
        return;
    m_model.removeMessage(facts);
    facts.deleted = true;
}

void KorvoInboxRouter::removeSelfOutbox(KorvoInboxFacts &facts)
{
    if (facts.selfOutboxDeleted)
        return;
    m_model.removeSelfOutbox(facts);
    facts.selfOutboxDeleted = true;
}

} // namespace KorvoCore
