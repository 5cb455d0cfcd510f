#pragma once

#include "messaging/KorvoConvoMessageHooks.h"

#include <QString>

#include <optional>

class MessageBody;

namespace KorvoCore {

class KorvoConvo;
class KorvoRequestContext;
class KorvoUser;
class KorvoUserSession;

// What the conversation list load, the finder and the web view's exports
// need of the layers above the model: requests of later layers (backup
// upload, user status, not-now verification), the room-state, key
// verification, typing and guard managers, and the message service's edit
// manager. The runtime answers it; every answer has its fallback beside it.
class KorvoConvoListServices
{
public:
    virtual ~KorvoConvoListServices() = default;

    // The network policy's MLS service state: 0 enabled, 1 disabled with a
    // soft reset, 2 disabled with a hard reset. Fallback: 0 or 1 from the
    // conversation environment.
    virtual int mlsServiceState() const;
    // Queues a conversation backup upload. Fallback: nothing.
    virtual void submitConvoBackup() const {}
    // The message id of the first event of the room state; empty: none.
    // Fallback: the first event the in-memory room state holds.
    virtual QString firstRoomStateMsgId(const KorvoConvo &convo) const;
    // After a load without on-demand caching: the room state's check of
    // deleted and expired messages. Fallback: nothing.
    virtual void checkRemovedMessages(KorvoConvo *convo) const { (void)convo; }
    // The call-control record of a stored call message's body. Fallback:
    // none.
    virtual std::optional<KorvoCallControlRecord> callControlFromBody(const MessageBody &body,
                                                                      const QString &senderHash) const
    {
        (void)body;
        (void)senderHash;
        return std::nullopt;
    }
    // Asks for a fresh status and keys of a user. Fallback: nothing.
    virtual void submitUserStatus(KorvoUser *user) const { (void)user; }
    // A new not-now verification request, owned by the caller who submits
    // it. Fallback: null.
    virtual KorvoRequestContext *notNowVerification(const KorvoUserSession *session, KorvoConvo *convo,
                                                    bool isUserAction) const
    {
        (void)session;
        (void)convo;
        (void)isUserAction;
        return nullptr;
    }
    // Starts the key verification of a conversation. Fallback: nothing.
    virtual void startKeyVerification(KorvoConvo *convo) const { (void)convo; }
    // The message service's notification change. False when its edit
    // manager does not exist. Fallback: false.
    virtual bool modifyNotificationInfo(KorvoConvo *convo, quint32 preferences, qint64 muteExpiration) const
    {
        (void)convo;
        (void)preferences;
        (void)muteExpiration;
        return false;
    }
    // Typing activity of others; none: no typing indicator manager.
    // Fallback: none.
    virtual std::optional<bool> othersTyping(const KorvoConvo &convo) const
    {
        (void)convo;
        return std::nullopt;
    }
    // The conversation guard, when the guard manager exists and is enabled.
    struct Guard
    {
        bool warning = false;
        bool hasLevel = false;
        QString label;
        QString tagColor;
    };
    // Fallback: none.
    virtual std::optional<Guard> guard(const KorvoConvo &convo) const
    {
        (void)convo;
        return std::nullopt;
    }
    // The network policy's data tags switch. Fallback: false.
    virtual bool tdfEnabled() const { return false; }
    // A government edition (client flag bit 3). Fallback: false.
    virtual bool governmentEdition() const { return false; }
};

} // namespace KorvoCore
