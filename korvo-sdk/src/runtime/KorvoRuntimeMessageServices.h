#pragma once

#include "messaging/KorvoMessageServices.h"

// The runtime's answer to what messages ask of the services above the
// model. Installed with KorvoMessage::setServices at start-up and taken
// back at shut-down. Only what exists so far answers: room recipients
// already in the user cache, this device's app id and the send worker's
// resend manager. The rest (system texts, the conversation's message cache and expiry, link
// previews, file transfer, profile and user-info requests,
// reactions models, decryption metrics) keeps the messages' fallbacks until
// its service is there.
class KorvoRuntimeMessageServices : public KorvoCore::KorvoMessageServices
{
public:
    QString keyVerificationText(const MessageBody &body, const QString &senderName, const QString &otherName,
                                bool inbound) const override;
    QString controlText(const MessageBody &body, const QString &vGroupID, KorvoDBObject *sender) const override;
    QString callText(const MessageBody &body, KorvoDBObject *sender, KorvoDBObject *convo) const override;

    // The send worker's resend manager, once the worker has logged in.
    bool hasResendManager() const override;
    bool automaticResend() const override;
    bool isScheduled(const KorvoCore::KorvoMessage *message) const override;
    void resendCompleted(KorvoCore::KorvoMessage *message) const override;
    void schedule(KorvoCore::KorvoMessage *message, qint32 code) const override;
    void reschedule(KorvoCore::KorvoMessage *message, qint32 code) const override;
    void unschedule(KorvoCore::KorvoMessage *message, bool notify) const override;

    QList<KorvoDBObject *> roomMemberAliases(const MessageBody &body, QStringList *missing) const override;
    void requestUserInfo(const QStringList &) const override {}

    KorvoMessageList *messageList(KorvoDBObject *) const override { return nullptr; }
    void lowerEarliestDestructTime(KorvoDBObject *, qint64) const override {}

    bool linkPreviewsAllowed() const override { return false; }
    bool isUrlDenied(const QString &) const override { return false; }
    QString ownAppId() const override;
    qint32 maxMessageBOR() const override { return 0; }
    void fileTransferCommand(qint32, const QString &) const override {}
    void requestProfiles(const QList<KorvoDBObject *> &, bool) const override {}

    QObject *createReactionList(const MessageBody *) const override { return nullptr; }
    void reportDecryption(const KorvoCore::KorvoMessage *, const KorvoCore::KorvoDecodeResult &, bool) const override
    {
    }

    void install();
    static void uninstall();
};
