#pragma once

#include "messaging/KorvoMessage.h"
#include "messaging/KorvoMessageServices.h"

#include "MessageBody.pb.h"
#include "database/KorvoMessageList.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// The services above the model for message tests: fixed system texts, a
// resend manager that records what it was asked, one message list for every
// conversation, and records of file commands and profile requests.
class FakeMessageServices : public KorvoCore::KorvoMessageServices
{
public:
    QString keyVerificationText(const MessageBody &, const QString &senderName, const QString &otherName,
                                bool inbound) const override
    {
        return QStringLiteral("verify %1/%2/%3").arg(senderName, otherName, inbound ? "in" : "out");
    }
    QString controlText(const MessageBody &body, const QString &, KorvoDBObject *) const override
    {
        return body.control().has_identitywarning() ? QStringLiteral("identity changed")
                                                    : QStringLiteral("control text");
    }
    QString callText(const MessageBody &, KorvoDBObject *, KorvoDBObject *) const override
    {
        return QStringLiteral("call text");
    }

    bool hasResendManager() const override { return resendManager; }
    bool automaticResend() const override { return autoResend; }
    bool isScheduled(const KorvoCore::KorvoMessage *message) const override { return scheduled.contains(message); }
    void resendCompleted(KorvoCore::KorvoMessage *message) const override { calls << "completed"; scheduled.removeAll(message); }
    void schedule(KorvoCore::KorvoMessage *message, qint32 code) const override
    {
        calls << QStringLiteral("schedule %1").arg(code);
        scheduled << message;
    }
    void reschedule(KorvoCore::KorvoMessage *, qint32 code) const override
    {
        calls << QStringLiteral("reschedule %1").arg(code);
    }
    void unschedule(KorvoCore::KorvoMessage *message, bool save) const override
    {
        calls << QStringLiteral("unschedule %1").arg(save ? "save" : "nosave");
        scheduled.removeAll(message);
    }

    QList<KorvoDBObject *> roomMemberAliases(const MessageBody &, QStringList *missing) const override
    {
        *missing = missingMembers;
        return roomMembers;
    }
    void requestUserInfo(const QStringList &hashes) const override { userInfoRequests << hashes; }

    KorvoMessageList *messageList(KorvoDBObject *convo) const override { return convo ? list.get() : nullptr; }
    void lowerEarliestDestructTime(KorvoDBObject *, qint64 t) const override
    {
        if (earliestDestruct == 0 || t < earliestDestruct)
            earliestDestruct = t;
    }

    bool linkPreviewsAllowed() const override { return previews; }
    bool isUrlDenied(const QString &url) const override { return deniedUrls.contains(url); }
    QString ownAppId() const override { return QStringLiteral("own-app"); }
    qint32 maxMessageBOR() const override { return maxBor; }
    void fileTransferCommand(qint32 kind, const QString &localFile) const override
    {
        fileCommands << qMakePair(kind, localFile);
    }
    void requestProfiles(const QList<KorvoDBObject *> &users, bool needsBackup) const override
    {
        profileRequests << qMakePair(users, needsBackup);
    }
    // A plain object named after the reactions it shows, or null without.
    QObject *createReactionList(const MessageBody *body) const override
    {
        if (body && body->reactions_size() == 0)
            return nullptr;
        auto *model = new QObject;
        model->setObjectName(QStringLiteral("reactions:%1").arg(body ? body->reactions_size() : 0));
        ++reactionModels;
        return model;
    }
    void reportDecryption(const KorvoCore::KorvoMessage *, const KorvoCore::KorvoDecodeResult &result,
                          bool fallbackKey) const override
    {
        decryptionReports << DecryptionReport{result.status, result.errorKind, fallbackKey};
    }

    struct DecryptionReport
    {
        qint32 status = 0;
        qint32 errorKind = 0;
        bool fallbackKey = false;
    };

    QList<KorvoDBObject *> roomMembers;
    QStringList missingMembers;
    mutable QList<QStringList> userInfoRequests;
    bool previews = true;
    QStringList deniedUrls;
    bool resendManager = true;
    bool autoResend = false;
    qint32 maxBor = 0;
    std::unique_ptr<KorvoMessageList> list = std::make_unique<KorvoMessageList>();
    mutable QList<const KorvoCore::KorvoMessage *> scheduled;
    mutable QStringList calls;
    mutable qint64 earliestDestruct = 0;
    mutable QList<QPair<qint32, QString>> fileCommands;
    mutable QList<QPair<QList<KorvoDBObject *>, bool>> profileRequests;
    mutable QList<DecryptionReport> decryptionReports;
    mutable int reactionModels = 0;
};
