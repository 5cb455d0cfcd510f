#pragma once

#include <functional>

#include <QString>
#include <QVector>
#include <QtGlobal>

#include "MessageCollection.pb.h"

// How one stored message becomes an item of the message list's collection:
// the body as the list shows it and the local metadata. Reading the stored
// messages and walking a conversation's pages belong to the message store.
class MessageCollectionRules
{
public:
    using OutboxStatus = MessageCollection_MessageMeta_OutboxStatus;

    // Link preview image states of a stored text message.
    enum LinkImageState { ImagesToFetch = 1, Fetching = 2, StoredLocally = 3, NoImages = 4 };

    // Stored send status codes of an outbox message.
    static constexpr int SendCompleted = 1;
    static constexpr int SendInProgress = 2;
    static constexpr int SendFailed = 3;
    static constexpr int SendInProgressAgain = 6;

    static constexpr int IdentityWarningType = 5000;
    static constexpr int TextType = 1000;

    struct StoredError
    {
        qint32 rowId = 0;
        QString userIdHash;
        qint32 errorCode = 0;
        QString errorText;  // already decrypted
    };

    // The stored values of one message that its metadata is made of.
    struct StoredMeta
    {
        int type = 0;
        QString vGroupID;
        QString senderHash;
        bool isRead = false;
        qint32 seconds = 0;
        qint32 microseconds = 0;
        bool starred = false;
        qint32 destructTime = -1;
        qint32 ttl = 0;
        qint32 bor = 0;
        QString msgId;
        bool inbox = true;
        quint64 retryCount = 0;
        int sendStatus = 0;
        bool pendingInService = false;
        bool unacknowledgedSendError = false;
        bool rrReceived = false;
        qint32 rrTimestamp = 0;
        qint64 origSendTimestamp = 0;
        bool delayed = false;
        QString translatedText;
        QString sourceLanguage;
        QString targetLanguage;
        quint32 translationErrorId = 0;
        QString translationErrorText;
        QVector<StoredError> errors;
    };

    static OutboxStatus outboxStatus(bool inbox, int sendStatus, quint64 retryCount,
                                     bool pendingInService);

    // A 64-character message id is a temporary id of an unconfirmed message.
    static bool isTemporaryId(const QString &msgId) { return msgId.size() == 64; }

    // The sender hash of an item: the signed-in user's own hash for messages
    // it sent, else the stored one.
    static QString senderHash(const QString &storedSenderName, const QString &selfUserId,
                              const QString &selfIdHash, const QString &storedHash);

    static void fillMeta(const StoredMeta &stored, MessageCollection_MessageMeta *meta);

    // The body of an item: the decoded body, or one with only the sender name
    // when there is none; the hidden flag always set. |aliasToHash| resolves
    // identity-warning aliases (empty when unknown).
    static MessageBody itemBody(const MessageBody *decoded, const QString &senderUserName,
                                bool hidden, int type,
                                const std::function<QString(const QString &)> &aliasToHash);

    // Replaces the preview image addresses of a text's links for the list.
    static void rewriteLinkImages(MessageBody *body, int state, const QString &vGroupID,
                                  const QString &msgId);
};
