#include "messageservice/KorvoMessageResendMgr.h"

#include "messageservice/KorvoResendHost.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

namespace KorvoCore {

KorvoMessageResendMgr::KorvoMessageResendMgr(KorvoResendHost *host)
    : m_host(host)
{
}

KorvoMessageResendMgr::~KorvoMessageResendMgr() = default;

void KorvoMessageResendMgr::setHost(KorvoResendHost *host)
{
    QWriteLocker locker(&m_lock);
    m_host = host;
}

void KorvoMessageResendMgr::onWatchdog() {}

} // namespace KorvoCore
