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

quint32 KorvoSwitchboardHost::random32() const
{
    return QRandomGenerator::global()->generate();
}

} // namespace KorvoCore
