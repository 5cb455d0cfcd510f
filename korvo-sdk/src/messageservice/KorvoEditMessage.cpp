#include "messageservice/KorvoEditMessage.h"

#include "database/KorvoDBCaches.h"
#include "database/KorvoNotifyList.h"
#include "formats/MessageEdits.h"
#include "messageservice/KorvoEditMgr.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include "MessageBody.pb.h"

#include <QDebug>
#include <QPointer>
#include <QReadWriteLock>

namespace KorvoCore {

namespace {

QReadWriteLock &editLock()
{
    static QReadWriteLock lock(QReadWriteLock::Recursive);
    return lock;
}

class EditLocker
{
public:
    EditLocker() { editLock().lockForWrite(); }
    ~EditLocker() { editLock().unlock(); }
    EditLocker(const EditLocker &) = delete;
    EditLocker &operator=(const EditLocker &) = delete;
};

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

QString logMsgId(const QString &id)
{
    return KorvoLog::redactUserData() ? id.left(10) : id;
}

// The sender of a message as the cached user object: the resolved one, or
// the cached user of its stored sender hash (own records are often not
// resolved yet). Users are cached, so one sender is always one object.
KorvoUser *senderOf(KorvoMessage *msg)
{
    if (!msg)
        return nullptr;
    if (auto *user = qobject_cast<KorvoUser *>(msg->senderUser.data()))
        return user;
    if (msg->senderUserID.isEmpty())
        return nullptr;
    return qobject_cast<KorvoUser *>(KorvoDBCaches::userList()->findItem(msg->senderUserID));
}

// The parsed body of a stored message, parsing its bytes on first use.
MessageBody *bodyOf(KorvoMessage *msg)
{
    if (!msg || !msg->messageBody)
        return nullptr;
    if (!msg->bodyParsed)
        msg->initializeFromCachedData(false, false);
    return msg->bodyParsed ? msg->messageBody.get() : nullptr;
}

void storeBody(KorvoMessage *msg)
{
    const MessageBody copy(*msg->messageBody);
    msg->setMessageBody(copy, true, msg->id >= 0);
}

void forgetLinkImage(KorvoMessageFieldRecord &fields)
{
    fields.linkImageGuid.clear();
    fields.linkImageKey.clear();
    fields.linkImageFileHash.clear();
    fields.linkImageDomain.clear();
}

} // namespace

KorvoEditMessage::KorvoEditMessage(KorvoMessage *msg)
{
    if (!msg)
        return;
    senderUser = senderOf(msg);
    senderApp = qobject_cast<KorvoApp *>(msg->senderApp.data());
    vGroupID = msg->vGroupID;
    timestampSecs = msg->timestamp;
    timestampUsecs = msg->usec;
    session = msg->session;
    if (msg->bodyParsed && msg->messageBody) {
        readBody(*msg->messageBody);
        return;
    }
    MessageBody body;
    if (!msg->bodyData.isEmpty() && body.ParseFromArray(msg->bodyData.constData(), int(msg->bodyData.size())))
        readBody(body);
}

KorvoEditMessage::KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID,
                                   const MessageBody_File &file, const QString &vGroupID)
    : msgID(msgID), isValid(true), file(std::make_unique<MessageBody_File>(file)), vGroupID(vGroupID),
      isContentEdit(true), session(session)
{
}

KorvoEditMessage::KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID,
                                   const MessageBody_Location &location, const QString &vGroupID)
    : msgID(msgID), isValid(true), location(std::make_unique<MessageBody_Location>(location)),
      vGroupID(vGroupID), session(session)
{
}

KorvoEditMessage::KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID,
                                   const MessageBody_ReactionMessage &reaction, const QString &vGroupID)
    : msgID(msgID), isValid(true), reaction(std::make_unique<MessageBody_ReactionMessage>(reaction)),
      vGroupID(vGroupID), session(session)
{
}

KorvoEditMessage::KorvoEditMessage(const KorvoMessageSession *session, const QString &msgID,
                                   const MessageBody_Text &text, const QString &vGroupID, bool isContentEdit)
    : msgID(msgID), isValid(true), text(std::make_unique<MessageBody_Text>(text)), vGroupID(vGroupID),
      isContentEdit(isContentEdit), session(session)
{
}

KorvoEditMessage::~KorvoEditMessage() = default;

void KorvoEditMessage::readBody(const MessageBody &body)
{
    switch (body.content_case()) {
    case MessageBody::kEdit: {
        const MessageBody_Edit &edit = body.edit();
        msgID = q(edit.messageid());
        if (edit.has_location()) {
            location = std::make_unique<MessageBody_Location>(edit.location());
        } else if (edit.has_linkpreview()) {
            text = std::make_unique<MessageBody_Text>(edit.linkpreview());
            isLinkPreview = true;
        } else {
            qDebug().noquote() << "EDIT MESSAGE: Editing invalid/unsupported message type.";
            return;
        }
        break;
    }
    case MessageBody::kEditContent: {
        const MessageBody_EditContent &edit = body.editcontent();
        msgID = q(edit.messageid());
        if (edit.has_text()) {
            text = std::make_unique<MessageBody_Text>(edit.text());
            editTimestamp = body.edittimestamp();
            isContentEdit = body.iscontentedited();
        } else if (edit.has_file()) {
            file = std::make_unique<MessageBody_File>(edit.file());
            editTimestamp = body.edittimestamp();
            isContentEdit = true;
        } else {
            qDebug().noquote() << "EDIT CONTENT MESSAGE: Editing invalid/unsupported message type.";
            return;
        }
        break;
    }
    case MessageBody::kReactionMessage:
        reaction = std::make_unique<MessageBody_ReactionMessage>(body.reactionmessage());
        msgID = q(body.reactionmessage().messageid());
        break;
    default:
        return;
    }
    isValid = true;
}

int KorvoEditMessage::editType() const
{
    if (location)
        return LocationEdit;
    if (text)
        return TextEdit;
    if (file)
        return FileEdit;
    if (reaction)
        return ReactionEdit;
    return NoEdit;
}

quint64 KorvoEditMessage::editTimeUsecs() const
{
    return quint64(timestampSecs) * 1000000ULL + quint64(timestampUsecs);
}

void KorvoEditMessage::fillMessageBody(MessageBody &body)
{
    KorvoUser *self = session ? qobject_cast<KorvoUser *>(session->selfUser()) : nullptr;
    if (self)
        body.set_senderusername(self->userId().toStdString());
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo) {
        qDebug().noquote()
            << "EDIT MESSAGE: Error - Protocol Buffer construction error, could not retrieve convo for message.";
        return;
    }
    if (convo->convoType == KorvoConvo::OneToOne) {
        if (KorvoUser *member = convo->memberAt(0)) {
            body.add_targetusers(member->userId().toStdString());
            MessageBody_User *target = body.add_targetusersv2();
            target->set_userid(member->serverIdHash().toStdString());
            target->set_username(member->userId().toStdString());
        }
    }
    const int kind = editType();
    if (reaction && kind == ReactionEdit) {
        body.set_allocated_reactionmessage(reaction.release());
        return;
    }
    if (isContentEdit) {
        MessageBody_EditContent *edit = body.mutable_editcontent();
        edit->set_messageid(msgID.toStdString());
        if (kind == TextEdit)
            edit->set_allocated_text(text.release());
        else if (kind == FileEdit)
            edit->set_allocated_file(file.release());
        else
            qDebug().noquote() << "EDIT CONTENT MESSAGE: Invalid edit message data, cannot create edit message.";
        return;
    }
    MessageBody_Edit *edit = body.mutable_edit();
    edit->set_messageid(msgID.toStdString());
    if (kind == LocationEdit)
        edit->set_allocated_location(location.release());
    else if (kind == TextEdit)
        edit->set_allocated_linkpreview(text.release());
    else
        qDebug().noquote() << "EDIT MESSAGE: Invalid edit message data, cannot create edit message.";
}

void KorvoEditMessage::lockEdits()
{
    editLock().lockForWrite();
}

void KorvoEditMessage::unlockEdits()
{
    editLock().unlock();
}

bool KorvoEditMessage::applyTextEdit(KorvoEditMgr *mgr)
{
    EditLocker locker;
    if (editType() != TextEdit || !text) {
        qCritical().noquote() << "EDIT MESSAGE: Ignored, could not extract text information for edit.";
        return false;
    }
    if (!senderUser) {
        qCritical().noquote() << "EDIT MESSAGE: Error, The sender of the edit message could not be determined.";
        return false;
    }
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    KorvoMessage *target = convo ? convo->messageForMsgID(msgID, true) : nullptr;
    if (!target) {
        qWarning().noquote() << "EDIT MESSAGE: Ignored, as original message has been expired, recalled, or deleted.";
        return false;
    }
    if (senderOf(target) != senderUser) {
        qCritical().noquote() << "EDIT MESSAGE: Error, The sender of the edit message did not match the original sender.";
        return false;
    }
    MessageBody *body = bodyOf(target);
    if (!body || !body->has_text())
        return true;

    // The edit as it travelled; MessageEdits decides what it changes. A
    // preview that changes the words is treated as the content edit it is.
    MessageBody edit;
    if (isContentEdit) {
        *edit.mutable_editcontent()->mutable_text() = *text;
        edit.set_iscontentedited(true);
    } else {
        *edit.mutable_edit()->mutable_linkpreview() = *text;
    }
    const bool contentEdit = isContentEdit || body->text().text() != text->text();
    // The senders were compared as user objects above; the stored hash only
    // tells the body helper that they agree.
    const QString sender = senderUser->userIDHash;
    if (MessageEdits::apply(edit, {body, sender, sender, editTimeUsecs()}) != MessageEdits::Outcome::Applied)
        return false;
    // The metadata follows the new body: a content edit drops all of it, a
    // preview its old link image.
    if (contentEdit)
        target->fieldRecord.clear();
    else
        forgetLinkImage(target->fieldRecord);
    storeBody(target);

    if (contentEdit) {
        applyContentFollowUps(target, mgr);
    } else {
        if (!target->fieldRecord.linkImageGuid.isEmpty()) {
            target->fieldRecord.linkImageState = 1;
            if (mgr)
                emit mgr->signalDownloadLinkImages(target);
        }
        qInfo().noquote() << "EDIT MESSAGE: SDK link preview updated. msgId = " + logMsgId(msgID);
    }
    return true;
}

void KorvoEditMessage::applyContentFollowUps(KorvoMessage *target, KorvoEditMgr *mgr)
{
    propagateCaptionShadow(target);
    qInfo().noquote() << "EDIT MESSAGE: SDK text content updated. msgId = " + logMsgId(msgID);
    if (target->id < 0 || !target->hasTranslation())
        return;
    target->clearTranslation();
    if (mgr)
        mgr->deleteStoredTranslation(target->id);
}

// A caption message shadows the comment of its file: the file follows the
// caption's new text.
void KorvoEditMessage::propagateCaptionShadow(KorvoMessage *target)
{
    const MessageBody &body = *target->messageBody;
    if (!body.has_captionformsgid() || body.captionformsgid().empty())
        return;
    const QString fileMsgId = q(body.captionformsgid());
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    KorvoMessage *fileMsg = convo ? convo->messageForMsgID(fileMsgId, true) : nullptr;
    if (!fileMsg || senderOf(fileMsg) != senderUser)
        return;
    MessageBody *fileBody = bodyOf(fileMsg);
    if (!fileBody || !fileBody->has_file())
        return;
    if (!MessageEdits::propagateCaption(fileBody, q(body.text().text())))
        return;
    storeBody(fileMsg);
    qInfo().noquote() << "EDIT MESSAGE: propagated caption-shadow edit to file comment. fileMsgId ="
                      << logMsgId(fileMsgId);
}

} // namespace KorvoCore
