#include "runtime/platform/KorvoPlatformIdentity.h"

#include <QFile>

#include <unistd.h>

QString KorvoPlatformIdentity::identifierFor(const QString &machineId, uint userId)
{
    return QStringLiteral("S-%1-%2").arg(machineId.trimmed().isEmpty() ? QStringLiteral("0")
                                                                         : machineId.trimmed())
        .arg(userId);
}

QString KorvoPlatformIdentity::userIdentifier()
{
    QString machineId;
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            machineId = QString::fromLatin1(file.readAll()).trimmed();
            if (!machineId.isEmpty())
                break;
        }
    }
    return identifierFor(machineId, uint(getuid()));
}
