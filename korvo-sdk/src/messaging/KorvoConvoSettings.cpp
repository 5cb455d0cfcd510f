// Notification settings, calls, pending requests, the room state and the
// small setters of a conversation.
#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "formats/ConvoPrivateSettings.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoMessage.h"

#include "ConvoPrivateProperties.pb.h"

#include <QDebug>
#include <QMutexLocker>

#include <atomic>

namespace KorvoCore {

// ---- notification settings ------------------------------------------------------

void KorvoConvo::setNotifyMe(bool on, bool force)
{
    if (!isMLS || force) {
        if (!changeConvoFlag(1u, on))
            return;
        dirty = true;
        save();
        emitChange();
        return;
    }
    // An MLS chat keeps the setting in the chat itself.
    if (environment().mlsServiceEnabled())
        emit KorvoConvoNotifier::instance()->chatNotificationsRequested(vGroupID, on);
}

void KorvoConvo::setNotificationInfo(quint32 preferences, qint64 mute, bool viaService, bool userAction,
                                     bool saveNow)
{
    if (viaService) {
        // The conversation changes when the control message completes.
        emit KorvoConvoNotifier::instance()->notificationInfoChangeRequested(vGroupID, preferences, mute, false,
                                                                             userAction);
        return;
    }
    bool changed = false;
    if (preferences != notificationPreferences) {
        notificationPreferences = preferences;
        m_notificationInfo->set_preferences(preferences);
        changed = true;
    }
    if (mute != muteExpiration) {
        muteExpiration = mute;
        m_notificationInfo->set_muteexpiration(mute);
        changed = true;
    }
    if (changed)
        saveNotificationData(true, saveNow);
}

bool KorvoConvo::saveNotificationData(bool notify, bool saveNow)
{
    std::string bytes;
    if (!m_notificationInfo->SerializeToString(&bytes))
        return false;
    notificationData = QByteArray(bytes.data(), qsizetype(bytes.size()));
    if (saveNow) {
        dirty = true;
        save();
    }
    if (notify)
        emitChange();
    return true;
}

bool KorvoConvo::applyNotificationInfo(const NotificationInfo &record)
{
    NotificationInfo merged = record;
    if (!merged.has_preferences())
        merged.set_preferences(notificationPreferences);
    if (!merged.has_muteexpiration())
        merged.set_muteexpiration(muteExpiration);
    std::string bytes;
    if (!merged.SerializeToString(&bytes))
        return false;
    *m_notificationInfo = merged;
    notificationData = QByteArray(bytes.data(), qsizetype(bytes.size()));
    return initFromCachedNotificationData(true, true);
}

bool KorvoConvo::initFromCachedNotificationData(bool emitChangeNow, bool saveNow)
{
    if (notificationData.isEmpty())
        return false;
    ConvoPrivateSettings::Values values{notificationPreferences, muteExpiration};
    NotificationInfo parsed;
    if (!parsed.ParseFromArray(notificationData.constData(), int(notificationData.size()))
        || !ConvoPrivateSettings::loadStored(notificationData, &values)) {
        qWarning() << "KorvoConvo::initFromCachedNotificationData - Protocol Buffer Parsing Error.";
        return false;
    }
    *m_notificationInfo = parsed;
    notificationPreferences = values.preferences;
    muteExpiration = values.muteExpiration;
    if (saveNow) {
        dirty = true;
        save();
    }
    if (emitChangeNow)
        emitChange();
    return true;
}

void KorvoConvo::muteExpirationCleanup(qint64 now)
{
    // One pass at a time; a call during a pass returns at once.
    static std::atomic<bool> running{false};
    if (running.exchange(true))
        return;
    int cleared = 0;
    QList<KorvoNotifyList::Item> items;
    convoList()->getAllItems(items, true);
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo)
            continue;
        const ConvoPrivateSettings::CleanupDecision decision = ConvoPrivateSettings::muteCleanup(
            {convo->notificationPreferences, convo->muteExpiration}, now);
        if (!decision.unmute)
            continue;
        convo->setNotificationInfo(0, 0, decision.throughDevices, false, true);
        ++cleared;
    }
    if (cleared > 0)
        qDebug().noquote() << "KorvoConvo::muteExpirationCleanup - " + QString::number(cleared)
                                  + "mute states cleared";
    running = false;
}

// ---- small setters and queries ---------------------------------------------------

void KorvoConvo::setResendInProgress(bool value)
{
    if (m_resendInProgress.exchange(value) == value)
        return;
    emitChange(true);
}

bool KorvoConvo::resendInProgress() const
{
    return environment().autoResendEnabled() && m_resendInProgress;
}

bool KorvoConvo::isListedMessage(const KorvoMessage *message)
{
    return message && !hiddenMessageTypes().contains(message->type);
}

bool KorvoConvo::isUserStatusRefreshDue() const
{
    return environment().applicationSeconds() - lastStatusRefreshTime >= environment().memberStatusRefreshInterval();
}

QString KorvoConvo::roomPurposeText()
{
    if (roomPurpose.size() > longestTitle) {
        roomPurpose.truncate(longestTitle);
        dirty = true;
        save();
        emitChange();
    }
    return roomPurpose;
}

// ---- calls -----------------------------------------------------------------------------

void KorvoConvo::setActiveCall(const KorvoCallRecord &call, bool notify)
{
    bool activeChanged = false;
    {
        QMutexLocker lock(&m_stateLock);
        activeChanged = m_activeCall.active != call.active;
        m_activeCall = call;
    }
    if (activeChanged && notify)
        emitChange(true);
}

KorvoCallRecord KorvoConvo::activeCall() const
{
    QMutexLocker lock(&m_stateLock);
    return m_activeCall;
}

void KorvoConvo::addCallRecord(const KorvoCallRecord &call)
{
    QMutexLocker lock(&m_stateLock);
    m_recordedCalls.insert(call.callId, call);
}

std::optional<KorvoCallRecord> KorvoConvo::findCallRecord(const QString &callId) const
{
    QMutexLocker lock(&m_stateLock);
    if (m_activeCall.callId == callId)
        return m_activeCall;
    const auto it = m_recordedCalls.constFind(callId);
    if (it == m_recordedCalls.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<KorvoCallRecord> KorvoConvo::callRecordFor(const QString &callVGroupID) const
{
    QMutexLocker lock(&m_stateLock);
    for (const KorvoCallRecord &call : m_recordedCalls) {
        if (call.vGroupID == callVGroupID)
            return call;
    }
    return std::nullopt;
}

void KorvoConvo::removeCallRecord(const QString &callId)
{
    QMutexLocker lock(&m_stateLock);
    m_recordedCalls.remove(callId);
}

QMap<QString, KorvoCallRecord> KorvoConvo::activeCalls()
{
    QMap<QString, KorvoCallRecord> calls;
    QList<KorvoNotifyList::Item> items;
    convoList()->getAllItems(items, true);
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo)
            continue;
        QMutexLocker lock(&convo->m_stateLock);
        bool active = convo->m_activeCall.active && !convo->m_activeCall.vGroupID.isEmpty();
        if (convo->convoType == OneToOne) {
            for (const KorvoCallRecord &call : std::as_const(convo->m_recordedCalls))
                active = active || (call.active && !call.vGroupID.isEmpty());
        }
        if (!active)
            continue;
        KorvoCallRecord summary;
        summary.vGroupID = convo->m_activeCall.vGroupID;
        summary.domain = convo->m_activeCall.domain;
        calls.insert(convo->vGroupID, summary);
    }
    return calls;
}

// ---- pending requests --------------------------------------------------------------------

void KorvoConvo::queuePendingRequest(KorvoRequestContext *request)
{
    if (!request)
        return;
    QMutexLocker lock(&m_stateLock);
    m_pendingRequests.append(request);
}

KorvoRequestContext *KorvoConvo::takePendingRequest()
{
    QMutexLocker lock(&m_stateLock);
    return m_pendingRequests.isEmpty() ? nullptr : m_pendingRequests.takeFirst();
}

// ---- room state ----------------------------------------------------------------------------

bool KorvoConvo::isRoomStateReady() const
{
    if (isMLS || convoType == OneToOne)
        return true;
    return isMLSDowngrade || m_roomState->hasEvents() > 0;
}

bool KorvoConvo::hasValidRoomStateEvents() const
{
    return m_roomState->allEventsComplete();
}

bool KorvoConvo::applyRoomStateEvent(std::unique_ptr<KorvoRoomStateEvent> event)
{
    const bool wasSynced = isRoomStateReady();
    // A refused event is released with the pointer.
    if (!m_roomState->applyEvent(event))
        return false;
    if (isMLSDowngrade) {
        qInfo().noquote() << "CLEAR MLS DOWNGRADE FLAG: downgraded chat is synced now, vgroupID = " + logId();
        if (!isMLS) {
            isMLSDowngrade = false;
            dirty = true;
        }
    }
    if (!wasSynced)
        emitChange();
    return true;
}

// ---- file vault ----------------------------------------------------------------------------

void KorvoConvo::setFileVault(const FileVaultInfo &vault)
{
    if (fileVault.sameCopy(vault))
        return;
    fileVault = vault;
    fileVaultDirty = true;
    dirty = true;
    save();
    emitChange();
}

} // namespace KorvoCore
