#pragma once

#include "formats/ControlKinds.h"

#include "MessageBody.pb.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoUserSession;

// A message whose body carries a control part: a deletion, starred flags, a
// private setting, notification settings or an identity warning. A sender
// builds one from plain values, asks isValid, then calls setHidden once,
// which writes messageBody; a receiver gets one from fromMessageBody and reads
// its fields. Control messages emit no signals and are used on one thread.
class KorvoControlMessage : public QObject
{
    Q_OBJECT
public:
    using CtlMsgType = ControlKinds::CtlMsgType;

    ~KorvoControlMessage() override;

    // The stored name of a control type; "UNKNOWN CONTROL MESSAGE" for types
    // without one.
    static QString typeName(int ctlMsgType);
    // Exact, case-sensitive; 0 for an empty or unknown name.
    static int typeFromName(const QString &name);
    // The name of the control type a message type carries.
    static QString msgTypeName(int msgType);

    // A new object for a received body (the caller owns it), or null with a
    // debug line when the body is not a control body this client applies.
    static KorvoControlMessage *fromMessageBody(const MessageBody &body, const QString &vGroupID,
                                                const KorvoUserSession *session);

    // Marks the body hidden or shown and writes the object into it. Called
    // once per object, after the object is complete: a second call would
    // append the repeated fields again.
    void setHidden(bool hidden);
    void setSenderIsSelf(bool self) { senderIsSelf = self; }

    bool isRoom() const { return !vGroupID.isEmpty() && vGroupID.at(0) == QLatin1Char('S'); }
    bool isGroup() const { return !vGroupID.isEmpty() && vGroupID.at(0) == QLatin1Char('G'); }

    virtual bool isValid() const = 0;
    // The line a conversation shows for the message; sender is the sender's
    // display name.
    virtual QString systemText(const QString &sender) const = 0;
    virtual bool containsSelf() const { return false; }
    virtual void writeMessageBody(MessageBody *body) { Q_UNUSED(body); }
    virtual void writeMemberChanges(MessageBody_Control_State *state) { Q_UNUSED(state); }
    virtual void writeSettingChanges(MessageBody_Control_State *state) { Q_UNUSED(state); }
    virtual bool isDeletedMember(const QString &serverIdHash) const
    {
        Q_UNUSED(serverIdHash);
        return false;
    }

    int ctlMsgType = ControlKinds::Unknown;
    QString vGroupID;
    bool senderIsSelf = false;
    const KorvoUserSession *session = nullptr;
    quint64 roomVersion = 1;
    QByteArray roomKey;
    quint64 generation = 0;
    bool hidden = false;
    MessageBody messageBody;

protected:
    KorvoControlMessage(int ctlMsgType, const QString &vGroupID, const KorvoUserSession *session);

    // senderUserName: the signed-in user's user id (empty without one).
    void writeSenderName(MessageBody *body) const;
    // In a one-to-one conversation the body is addressed to its other party;
    // without members the critical line errorText is logged and the body goes
    // without a target.
    static void addOneToOneTarget(MessageBody *body, const KorvoConvo *convo, const char *errorText);
    // The MLS chat id of convo, empty when convo is none or not MLS.
    static QString mlsChatId(const KorvoConvo *convo);
};

} // namespace KorvoCore
