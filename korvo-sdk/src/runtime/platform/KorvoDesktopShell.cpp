#include "runtime/platform/KorvoDesktopShell.h"

#include <QDebug>

void KorvoDesktopShell::setUnreadBadge(int count)
{
    qDebug() << "DESKTOP SHELL: unread badge" << count;
}

void KorvoDesktopShell::registerUrlProtocol(const QString &scheme, const QString &, const QString &)
{
    qDebug().noquote() << "DESKTOP SHELL: URL protocol" << scheme << "not registered on this platform";
}
