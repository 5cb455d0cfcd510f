#pragma once

#include <QString>

// The desktop shell's unread badge and URL-protocol registration. The
// stand-in changes nothing on the desktop and only logs.
class KorvoDesktopShell
{
public:
    static void setUnreadBadge(int count);
    static void registerUrlProtocol(const QString &scheme, const QString &programPath,
                                    const QString &dataLocation);
};
