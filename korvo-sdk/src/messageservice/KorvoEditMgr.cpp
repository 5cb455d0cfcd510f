#include "messageservice/KorvoEditMgr.h"

#include "messageservice/KorvoEditMessage.h"
#include "messageservice/KorvoMessageTranslationStore.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace KorvoCore {

namespace {

constexpr qint32 kEditClass = 7;

// The text edits this manager applies: a content edit of a text, or a link
// preview (either envelope). Other edits stay stored for their own apply.
bool isTextEdit(const MessageBody &body)
{
    if (body.has_edit())
        return body.edit().has_linkpreview();
    if (body.has_editcontent())
        return body.editcontent().has_text();
    return false;
}

} // namespace

KorvoEditMgr::KorvoEditMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups, bool editsDisabled)
    : KorvoMsgSubscriber(sendPath, backups), m_editsDisabled(editsDisabled)
{
    qDebug().noquote() << "EDIT MANAGER: Started.";
}

KorvoEditMgr::~KorvoEditMgr()
{
    qDebug().noquote() << "EDIT MANAGER: Shutdown.";
}

bool KorvoEditMgr::acceptsMessage(int convoType, int msgType, bool isFromSelf)
{
    Q_UNUSED(convoType);
    Q_UNUSED(isFromSelf);
    return !m_editsDisabled && (msgType == 9000 || msgType == 9100);
}

bool KorvoEditMgr::processInbox(KorvoMessage *msg)
{
    if (!msg)
        return true;
    const qint32 msgClass =
        msg->msgClass == KorvoMessage::kUnknownClass ? KorvoMessage::msgClassForType(msg->type) : msg->msgClass;
    if (msgClass != kEditClass)
        return true;
    if (!msg->bodyParsed)
        msg->initializeFromCachedData(false, false);
    if (!msg->bodyParsed || !msg->messageBody || !isTextEdit(*msg->messageBody))
        return true;
    KorvoEditMessage edit(msg);
    edit.applyTextEdit(this);
    // Applied or refused, the edit has done its work.
    msg->removeMessage(true);
    return true;
}

void KorvoEditMgr::setTranslationStore(KorvoMessageTranslationStore *store)
{
    m_translations = store;
}

void KorvoEditMgr::deleteStoredTranslation(qint32 messageRowId)
{
    if (m_translations)
        m_translations->deleteTranslation(messageRowId);
}

void KorvoEditMgr::applySentTextEdit(KorvoOutbox *outbox)
{
    if (!outbox)
        return;
    KorvoEditMessage edit(outbox);
    edit.applyTextEdit(this);
}

} // namespace KorvoCore
