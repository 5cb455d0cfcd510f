#pragma once

#include <QList>
#include <QStringList>
#include <QString>

class KorvoDBObject;
class QObject;
class KorvoMessageList;
class MessageBody;

namespace KorvoCore {

class KorvoMessage;
struct KorvoDecodeResult;

// What a message needs of the services above the model: the system texts of
// key-verification, control and call messages, the resend manager, the file
// transfer, profile requests and the room member check. Reached through
// KorvoMessageSession::services(); the runtime answers it.
//
// Fallback with none (a null pointer): system texts stay empty, there is no
// resend manager (automatic resending off, nothing scheduled), no message
// list and no destruct time of a conversation is touched, no local file is
// removed, no own app id is written, no link preview is offered (and no URL
// denied), no profile is requested, no decryption metric is sent, no reactions model is made, burn-on-read has no network
// maximum, and room messages name only the users the body lists that are
// already cached.
class KorvoMessageServices
{
public:
    virtual ~KorvoMessageServices() = default;

    // ---- system texts (a null string: no text could be made) ----
    virtual QString keyVerificationText(const MessageBody &body, const QString &senderName,
                                        const QString &otherName, bool inbound) const = 0;
    virtual QString controlText(const MessageBody &body, const QString &vGroupID, KorvoDBObject *sender) const = 0;
    virtual QString callText(const MessageBody &body, KorvoDBObject *sender, KorvoDBObject *convo) const = 0;

    // ---- resend manager ----
    virtual bool hasResendManager() const = 0;
    virtual bool automaticResend() const = 0;
    virtual bool isScheduled(const KorvoMessage *message) const = 0;
    virtual void resendCompleted(KorvoMessage *message) const = 0;
    virtual void schedule(KorvoMessage *message, qint32 code) const = 0;
    virtual void reschedule(KorvoMessage *message, qint32 code) const = 0;
    virtual void unschedule(KorvoMessage *message, bool save) const = 0;

    // ---- rooms and users ----
    // The users a room or group body names as its recipients; missing gets
    // the server id hashes not in the user cache.
    virtual QList<KorvoDBObject *> roomMemberAliases(const MessageBody &body, QStringList *missing) const = 0;
    // Asks the directory for the users' details and status.
    virtual void requestUserInfo(const QStringList &serverIdHashes) const = 0;

    // ---- the conversation's message cache ----
    // The conversation's list of loaded messages, or null.
    virtual KorvoMessageList *messageList(KorvoDBObject *convo) const = 0;
    // Lowers the conversation's earliest message destruct time to t when t
    // is lower (the next expiry pass then runs no later than t).
    virtual void lowerEarliestDestructTime(KorvoDBObject *convo, qint64 t) const = 0;

    // ---- policy and other services ----
    // Link previews: the network allows them and the user's "link_previews"
    // preference is on.
    virtual bool linkPreviewsAllowed() const = 0;
    virtual bool isUrlDenied(const QString &url) const = 0;
    // This device's app id in the session.
    virtual QString ownAppId() const = 0;
    // The network's largest burn-on-read time in seconds; 0 for none.
    virtual qint32 maxMessageBOR() const = 0;
    // File-transfer command (4: remove the local copy and its previews).
    virtual void fileTransferCommand(qint32 kind, const QString &localFile) const = 0;
    // Asks the contact manager for the users' profiles.
    virtual void requestProfiles(const QList<KorvoDBObject *> &users, bool needsBackup) const = 0;

    // ---- reactions ----
    // A new reactions model of the body's reactions for the user interface
    // (the caller owns it); null when the body carries none. Without a body:
    // an empty model.
    virtual QObject *createReactionList(const MessageBody *body) const = 0;

    // ---- metrics ----
    // Queues the decryption metric of one unlock: its result and whether a
    // fallback key pair opened the packet.
    virtual void reportDecryption(const KorvoMessage *message, const KorvoDecodeResult &result,
                                  bool fallbackKey) const = 0;
};

} // namespace KorvoCore
