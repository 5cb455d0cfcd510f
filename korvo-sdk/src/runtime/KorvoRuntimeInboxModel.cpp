#include "runtime/KorvoRuntimeInboxModel.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoHash.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBNames.h"
#include "messageservice/KorvoInboxFacts.h"
#include "messaging/KorvoControlMessage.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

namespace KorvoCore {

namespace {

constexpr int kLegacyTransport = 1;
const char *const kTransportProperty = "korvoTransport";
const char *const kRecoveryMessageProperty = "korvoRecoveryMessage";
const char *const kFromRecoveryResponseProperty = "korvoFromRecoveryResponse";
const char *const kChangeStateProperty = "korvoChangeState";

KorvoUser *userOf(const QPointer<KorvoDBObject> &object)
{
    return qobject_cast<KorvoUser *>(object.data());
}

// The names of the body's fields that are set, never their contents: the
// body carries message text and keys.
QString fieldNames(const MessageBody &body)
{
    std::vector<const google::protobuf::FieldDescriptor *> fields;
    body.GetReflection()->ListFields(body, &fields);
    QStringList names;
    for (const google::protobuf::FieldDescriptor *field : fields)
        names.append(QString::fromStdString(field->name()));
    return names.isEmpty() ? QStringLiteral("{ }")
                           : QStringLiteral("{ ") + names.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

} // namespace

KorvoRuntimeInboxModel::KorvoRuntimeInboxModel(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

// ---- the message ----

KorvoInboxFacts KorvoRuntimeInboxModel::factsFor(KorvoMessage *msg)
{
    KorvoInboxFacts facts;
    facts.message = msg;
    m_messageSession = msg && msg->session ? msg->session->userSession() : nullptr;
    if (!msg)
        return facts;
    facts.vGroupID = msg->vGroupID;
    facts.msgType = msg->type;
    facts.msgClass = msg->msgClass;
    const QVariant transport = msg->property(kTransportProperty);
    facts.transport = transport.isValid() ? transport.toInt() : kLegacyTransport;
    facts.deleted = msg->deleted;
    facts.timestamp = msg->timestamp;
    facts.isRecoveryMessage = msg->property(kRecoveryMessageProperty).toBool();
    facts.fromRecoveryResponse = msg->property(kFromRecoveryResponseProperty).toBool();

    if (KorvoUser *sender = userOf(msg->senderUser)) {
        facts.hasSender = true;
        facts.senderUserId = sender->userId();
        facts.senderServerIdHash = sender->serverIdHash();
        facts.senderSigningKeyEmpty = sender->signingKey().isEmpty();
    }
    facts.senderAppIdHash = msg->senderApp ? msg->senderAppIdHash() : msg->senderAppID;

    auto *received = qobject_cast<KorvoInbox *>(msg);
    facts.isFromSelf = received && received->isSyncedOutbox;
    if (received && received->syncedOutbox) {
        KorvoOutbox *copy = received->syncedOutbox.data();
        facts.hasSelfOutbox = true;
        facts.selfOutboxDeleted = copy->deleted;
        facts.selfOutboxType = copy->type;
        facts.selfOutboxTimestamp = copy->timestamp;
        facts.selfOutboxTtl = copy->ttl;
    }
    if (facts.isFromSelf && !received->targetUserList.isEmpty()) {
        if (KorvoUser *target = userOf(received->targetUserList.first()))
            facts.selfOutboxTargetUserId = target->userId();
    }
    return facts;
}

const KorvoUserSession *KorvoRuntimeInboxModel::session() const
{
    if (m_messageSession)
        return m_messageSession;
    return m_hooks.session ? m_hooks.session() : nullptr;
}

KorvoUser *KorvoRuntimeInboxModel::self() const
{
    const KorvoUserSession *current = session();
    return current ? KorvoUser::selfUser(current) : nullptr;
}

KorvoConvo *KorvoRuntimeInboxModel::convo(const QString &vGroupID)
{
    return KorvoConvo::convoForVGroupID(vGroupID).data();
}

KorvoInbox *KorvoRuntimeInboxModel::inbox(const KorvoInboxFacts &facts)
{
    return qobject_cast<KorvoInbox *>(facts.message);
}

KorvoMessage *KorvoRuntimeInboxModel::selfOutbox(const KorvoInboxFacts &facts)
{
    KorvoInbox *received = inbox(facts);
    return received ? received->syncedOutbox.data() : nullptr;
}

// ---- the signed-in user and the clock ----

QString KorvoRuntimeInboxModel::selfUserId() const
{
    KorvoUser *user = self();
    return user ? user->userId() : QString();
}

QString KorvoRuntimeInboxModel::selfServerIdHash() const
{
    KorvoUser *user = self();
    return user ? user->serverIdHash() : QString();
}

QString KorvoRuntimeInboxModel::memberDerivedVGroupID(const QString &peerUserId) const
{
    const QString selfHash = selfServerIdHash();
    if (selfHash.isEmpty() || peerUserId.isEmpty())
        return QString();
    return KorvoConvo::memberVGroupID({selfHash, computeIdHash(peerUserId)});
}

qint64 KorvoRuntimeInboxModel::nowSeconds() const
{
    return KorvoConvo::environment().applicationSeconds();
}

bool KorvoRuntimeInboxModel::isConvoInTombstone(const QString &vGroupID) const
{
    if (vGroupID.isEmpty())
        return false;
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                          .arg(KorvoDBNames::Korvo_Tombstone::table, KorvoDBNames::Korvo_Tombstone::vgroupId));
    query.addBindValue(vGroupID);
    return query.exec() && query.next();
}

KorvoInboxModel::RecoveredControl KorvoRuntimeInboxModel::readRecoveredControl(const KorvoInboxFacts &facts) const
{
    KorvoMessage *msg = facts.message;
    if (!msg || !msg->messageBody)
        return RecoveredControl::Unreadable;
    const std::unique_ptr<KorvoControlMessage> control(
            KorvoControlMessage::fromMessageBody(*msg->messageBody, facts.vGroupID, session()));
    if (!control)
        return RecoveredControl::Unreadable;
    return control->containsSelf() ? RecoveredControl::Fine : RecoveredControl::SelfNotMember;
}

QString KorvoRuntimeInboxModel::bodyDebugText(const KorvoInboxFacts &facts) const
{
    KorvoMessage *msg = facts.message;
    return msg && msg->messageBody ? fieldNames(*msg->messageBody) : QStringLiteral("{ }");
}

// ---- conversations: questions ----

bool KorvoRuntimeInboxModel::convoExists(const QString &vGroupID) const
{
    return convo(vGroupID) != nullptr;
}

bool KorvoRuntimeInboxModel::isMlsConvo(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found && found->isMLS;
}

bool KorvoRuntimeInboxModel::isConvoDeleted(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return !found || found->deleted;
}

bool KorvoRuntimeInboxModel::hasRoomStateEvents(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found && found->isRoomStateReady();
}

bool KorvoRuntimeInboxModel::hasMember(const QString &vGroupID, const QString &serverIdHash) const
{
    KorvoConvo *found = convo(vGroupID);
    return found && !serverIdHash.isEmpty() && found->memberForServerIdHash(serverIdHash) != nullptr;
}

int KorvoRuntimeInboxModel::memberCount(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found ? int(found->memberList().size()) : 0;
}

bool KorvoRuntimeInboxModel::hasModerators(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found && !found->moderatorList().isEmpty();
}

bool KorvoRuntimeInboxModel::isModerator(const QString &vGroupID, const QString &userId) const
{
    KorvoConvo *found = convo(vGroupID);
    return found && found->isModeratorUserId(userId);
}

QString KorvoRuntimeInboxModel::convoTitle(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found ? found->title() : QString();
}

QString KorvoRuntimeInboxModel::memberListText(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found ? found->memberIdList() : QString();
}

QString KorvoRuntimeInboxModel::upgradedConvoFor(const QString &vGroupID) const
{
    KorvoConvo *target = KorvoConvo::migrationTargetFor(vGroupID);
    return target ? target->vGroupID : QString();
}

int KorvoRuntimeInboxModel::changeState(const QString &vGroupID) const
{
    KorvoConvo *found = convo(vGroupID);
    return found ? found->property(kChangeStateProperty).toInt() : 0;
}

// ---- conversations: changes ----

void KorvoRuntimeInboxModel::setChangeState(const QString &vGroupID, int state)
{
    if (KorvoConvo *found = convo(vGroupID))
        found->setProperty(kChangeStateProperty, state);
}

void KorvoRuntimeInboxModel::clearRemovalFlags(const QString &)
{
    // The conversation record keeps no removal marks: a removed conversation
    // leaves the list, and one in the list is in use.
}

void KorvoRuntimeInboxModel::deleteConvoLocally(const QString &vGroupID)
{
    if (KorvoConvo *found = convo(vGroupID))
        KorvoConvo::deleteConvo(found, 1, true);
}

// A one-to-one conversation is made with its other party as member: the
// routing opens one only under the identifier derived from the signed-in
// user and that party, and without the member every later message of the
// party would be refused as coming from a non-member.
void KorvoRuntimeInboxModel::createConvo(const KorvoInboxFacts &facts)
{
    const KorvoUserSession *current = session();
    KorvoMessage *msg = facts.message;
    KorvoUser *sender = msg ? userOf(msg->senderUser) : nullptr;
    QList<KorvoUser *> members;
    if (KorvoConvo::convoTypeForVGroupID(facts.vGroupID) == KorvoConvo::OneToOne) {
        KorvoUser *peer = sender;
        if (facts.isFromSelf && inbox(facts) && !inbox(facts)->targetUserList.isEmpty())
            peer = userOf(inbox(facts)->targetUserList.first());
        if (peer && peer != self())
            members.append(peer);
    }
    auto *created = new KorvoConvo(current, facts.vGroupID, nullptr, members, false, true);
    if (QCoreApplication *app = QCoreApplication::instance(); app && created->thread() != app->thread())
        created->moveToThread(app->thread());
    created->createdBy = sender;
    KorvoConvo::convoAdd(facts.vGroupID, created, true);
    created->createdDate = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(facts.timestamp),
                                                 QStringLiteral("ddd, MMM d, yyyy"));
    created->dirty = true;
    created->save();
}

// Members of other networks are told the data-retention policy once per
// conversation: at once when their network is known, else after their status
// arrives (the conversation notifier's listeners send either).
void KorvoRuntimeInboxModel::announceRetentionPolicy(const QString &vGroupID, qint64 moment)
{
    KorvoConvo *found = convo(vGroupID);
    if (!found)
        return;
    for (KorvoUser *member : found->memberList()) {
        if (found->otherNetworkMemberCount() != 0)
            return;
        if (!member || !member->isOtherNetwork())
            continue;
        const QString hash = member->serverIdHash();
        if (member->networkId.isEmpty()) {
            emit KorvoConvoNotifier::instance()->userStatusRequested(vGroupID, hash, moment);
            continue;
        }
        emit KorvoConvoNotifier::instance()->dataRetentionPolicyRequested(vGroupID, moment);
        found->addOtherNetworkMember(hash);
    }
}

void KorvoRuntimeInboxModel::addSenderAsMember(const QString &vGroupID, const KorvoInboxFacts &facts, qint64 now)
{
    KorvoConvo *found = convo(vGroupID);
    KorvoUser *sender = facts.message ? userOf(facts.message->senderUser) : nullptr;
    if (found && sender)
        found->addMember(sender, now);
}

void KorvoRuntimeInboxModel::refreshUserStatus(const QString &userId)
{
    const KorvoUserSession *current = session();
    KorvoUser *user = current ? KorvoUser::userForUserId(userId, current) : nullptr;
    if (!user)
        return;
    if (m_hooks.refreshUserStatus)
        m_hooks.refreshUserStatus(user);
    else
        qInfo().noquote() << "MESSAGE COMMIT: no user status refresh, sender key stays unknown.";
}

void KorvoRuntimeInboxModel::attachToConvo(const KorvoInboxFacts &facts, const QString &vGroupID)
{
    KorvoConvo *target = convo(vGroupID);
    if (!facts.message || !target)
        return;
    facts.message->convo = target;
    facts.message->vGroupID = vGroupID;
}

void KorvoRuntimeInboxModel::addToConvo(const QString &vGroupID, const KorvoInboxFacts &facts, bool outboxCopy)
{
    KorvoConvo *found = convo(vGroupID);
    KorvoMessage *msg = outboxCopy ? selfOutbox(facts) : facts.message;
    if (found && msg)
        found->addMessage(msg);
}

void KorvoRuntimeInboxModel::lowerNextExpiry(const QString &vGroupID, const KorvoInboxFacts &facts)
{
    KorvoConvo *found = convo(vGroupID);
    if (!found || !facts.message || facts.message->destructTime <= 0)
        return;
    const qint32 destructTime = facts.message->destructTime;
    qint32 current = found->nextCacheExpiration.load();
    while (destructTime < current && !found->nextCacheExpiration.compare_exchange_weak(current, destructTime)) {
    }
}

void KorvoRuntimeInboxModel::touchSender(const KorvoInboxFacts &facts, bool outboxCopy)
{
    KorvoMessage *msg = outboxCopy ? selfOutbox(facts) : facts.message;
    KorvoUser *sender = msg ? userOf(msg->senderUser) : nullptr;
    if (!sender)
        return;
    sender->touchLastActive();
    if (!m_savesDeferred) {
        sender->save();
        return;
    }
    if (!m_unsavedSenders.contains(sender))
        m_unsavedSenders.append(sender);
}

void KorvoRuntimeInboxModel::setSavesDeferred(bool deferred)
{
    if (!deferred)
        saveDeferred();
    m_savesDeferred = deferred;
}

void KorvoRuntimeInboxModel::saveDeferred()
{
    const QList<QPointer<KorvoUser>> senders = std::exchange(m_unsavedSenders, {});
    for (const QPointer<KorvoUser> &sender : senders) {
        if (sender)
            sender->save();
    }
}

void KorvoRuntimeInboxModel::sendRecoveryRequest(const QString &vGroupID)
{
    KorvoConvo *found = convo(vGroupID);
    if (found && m_hooks.sendRecoveryRequest)
        m_hooks.sendRecoveryRequest(found);
    else
        qWarning().noquote() << "MESSAGE COMMIT: room recovery request not sent, no sender for it.";
}

void KorvoRuntimeInboxModel::setLastRecoverTime(const QString &vGroupID, qint64 seconds)
{
    KorvoConvo *found = convo(vGroupID);
    if (!found)
        return;
    found->lastRecoverTimestamp = seconds;
    found->dirty = true;
    found->save();
}

// ---- messages ----

void KorvoRuntimeInboxModel::removeMessage(const KorvoInboxFacts &facts)
{
    if (facts.message)
        facts.message->removeMessage(true);
}

void KorvoRuntimeInboxModel::removeSelfOutbox(const KorvoInboxFacts &facts)
{
    if (KorvoMessage *copy = selfOutbox(facts))
        copy->removeMessage(true);
}

void KorvoRuntimeInboxModel::reapSelfOutbox(const KorvoInboxFacts &facts)
{
    if (KorvoInbox *received = inbox(facts))
        received->releaseSyncedOutbox();
}

// The commit worker owns the received record (a switchboard arrival may share
// it) and hands a deleted one to the reaper itself once routing returns;
// reaping it here as well would free it twice.
void KorvoRuntimeInboxModel::reapMessage(const KorvoInboxFacts &facts)
{
    if (facts.message && !facts.message->deleted)
        facts.message->markDeleted();
}

} // namespace KorvoCore
