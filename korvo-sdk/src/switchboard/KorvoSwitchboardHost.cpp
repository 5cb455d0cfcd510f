#include "switchboard/KorvoSwitchboardHost.h"

#include "process/KorvoLog.h"
#include "transport/KorvoServerEndpoints.h"

#include <QRandomGenerator>

namespace KorvoCore {

QString KorvoSwitchboardHost::switchboardUrl() const
{
    return KorvoServerEndpoints::switchboardUrl();
}

bool KorvoSwitchboardHost::profiling() const
{
    return !KorvoLog::production();
}

bool KorvoSwitchboardHost::setNextClientMSN(qint64 msn)
{
    if (msn <= m_nextClientMSN)
        return false;
    m_nextClientMSN = msn;
    return true;
}

bool KorvoSwitchboardHost::setNextExpectedClientMSN(qint64 msn)
{
    if (msn <= m_nextExpectedClientMSN)
        return false;
    m_nextExpectedClientMSN = msn;
    return true;
}

KorvoOutbox *KorvoSwitchboardHost::outboxForClientMsn(qint64) const
{
    return nullptr;
}

quint32 KorvoSwitchboardHost::random32() const
{
    return QRandomGenerator::global()->generate();
}

} // namespace KorvoCore
