#pragma once

#include "messageservice/KorvoConvoBackupScheduler.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoControlMessage.h"

#include "MessageBody.pb.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <QString>

// Takes the send contexts the subscribers submit. A context is kept until
// the test completes it (as the send thread does when a send ends locally)
// or lets it go.
class RecordingSendPath : public KorvoCore::KorvoSubscriberSendPath
{
public:
    KorvoCore::KorvoSession *sessionFor(const KorvoCore::KorvoConvo *) const override { return nullptr; }
    const KorvoCore::KorvoMessageSession *messageSessionFor(const KorvoCore::KorvoConvo *) const override
    {
        return nullptr;
    }
    void submitSendContext(KorvoCore::KorvoSendContext *context, int flag) override
    {
        flags.append(flag);
        submitted.append(context);
        if (onSubmit)
            onSubmit(context);
    }

    QList<QPointer<KorvoCore::KorvoSendContext>> submitted;
    QList<int> flags;
    std::function<void(KorvoCore::KorvoSendContext *)> onSubmit;
};

class RecordingBackups : public KorvoCore::KorvoConvoBackupScheduler
{
public:
    void scheduleConvoBackup(const KorvoCore::KorvoUserSession *session) override { sessions.append(session); }
    QList<const KorvoCore::KorvoUserSession *> sessions;
};

// A control message whose validity the test decides.
class TestControlMessage : public KorvoCore::KorvoControlMessage
{
public:
    TestControlMessage(int ctlType, bool valid)
        : KorvoControlMessage(ctlType, QStringLiteral("S0123456789abcdef"), nullptr), m_valid(valid)
    {
    }
    bool isValid() const override { return m_valid; }
    QString systemText(const QString &) const override { return {}; }

private:
    bool m_valid;
};

// A manager that claims a fixed set of types and records what it was offered.
class RecordingSubscriber : public KorvoCore::KorvoMsgSubscriber
{
public:
    // convoTypes: the conversation types claimed; empty claims every type.
    explicit RecordingSubscriber(QString name, QList<int> types = {}, QList<int> convoTypes = {}, bool succeeds = true)
        : KorvoMsgSubscriber(nullptr, nullptr), name(std::move(name)), types(std::move(types)),
          convoTypes(std::move(convoTypes)), succeeds(succeeds)
    {
    }
    bool acceptsMessage(int convoType, int msgType, bool isFromSelf) override
    {
        fromSelfSeen.append(isFromSelf);
        return types.contains(msgType) && (convoTypes.isEmpty() || convoTypes.contains(convoType));
    }
    bool processInbox(KorvoCore::KorvoMessage *msg) override
    {
        offered.append(msg);
        return succeeds;
    }

    QString name;
    QList<int> types;
    QList<int> convoTypes;
    bool succeeds;
    QList<bool> fromSelfSeen;
    QList<KorvoCore::KorvoMessage *> offered;
};
