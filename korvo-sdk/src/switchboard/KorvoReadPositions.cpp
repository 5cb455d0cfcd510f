#include "switchboard/KorvoReadPositions.h"

namespace KorvoCore {

int KorvoReadPositions::convoType(const QString &) const
{
    return -1;
}

bool KorvoReadPositions::setLastRead(const QString &, quint64, quint64)
{
    return true;
}

bool KorvoReadPositions::lastRead(const QString &, quint64 *, quint64 *) const
{
    return false;
}

int KorvoReadPositions::totalUnreadMessages() const
{
    return 0;
}

bool KorvoReadPositions::readReceiptsEnabled() const
{
    return false;
}

bool KorvoReadPositions::isBotUser(const QString &) const
{
    return false;
}

} // namespace KorvoCore
