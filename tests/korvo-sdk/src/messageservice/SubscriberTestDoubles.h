#pragma once

#include "messageservice/KorvoConvoBackupScheduler.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoControlMessage.h"

#include "MessageBody.pb.h"

#include <QList>
#include <QString>

// Records what the subscribers hand to the send path.
class RecordingSendPath : public KorvoCore::KorvoSubscriberSendPath
{
public:
    struct Sent
    {
        KorvoCore::KorvoConvo *convo;
        int msgType;
        bool hidden;
        void *extra;
    };
    void sendControl(KorvoCore::KorvoConvo *convo, int msgType, const MessageBody &body, void *extra) override
    {
        sent.append({convo, msgType, body.ishidden(), extra});
    }
    QList<Sent> sent;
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
