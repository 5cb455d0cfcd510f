#include "messageservice/KorvoEditMgr.h"

#include <QDebug>

namespace KorvoCore {

KorvoEditMgr::KorvoEditMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups, bool editsDisabled)
    : KorvoMsgSubscriber(sendPath, backups), m_editsDisabled(editsDisabled)
{
    qInfo().noquote() << "EDIT MANAGER: Started.";
}

KorvoEditMgr::~KorvoEditMgr()
{
    qInfo().noquote() << "EDIT MANAGER: Shutdown.";
}

bool KorvoEditMgr::acceptsMessage(int convoType, int msgType, bool isFromSelf)
{
    Q_UNUSED(convoType);
    Q_UNUSED(isFromSelf);
    return !m_editsDisabled && (msgType == 9000 || msgType == 9100);
}

bool KorvoEditMgr::processInbox(KorvoMessage *msg)
{
    Q_UNUSED(msg);
    return true;
}

} // namespace KorvoCore
