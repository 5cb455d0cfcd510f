#include "messageservice/KorvoMessageServiceTypes.h"

#include "switchboard/KorvoSwitchboardTypes.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

namespace KorvoCore {
namespace KorvoMessageServiceTypes {

QString threadStateName(int state)
{
    switch (state) {
    case ThreadUninitialized:
        return QCoreApplication::translate("KorvoMessageService", "Uninitialized");
    case ThreadLoggedIn:
        return QCoreApplication::translate("KorvoMessageService", "Logged In");
    case ThreadLoggedOut:
        return QCoreApplication::translate("KorvoMessageService", "Logged Out");
    default:
        return QCoreApplication::translate("KorvoMessageService", "Unknown");
    }
}

QString appStateName(int state)
{
    switch (state) {
    case OnNormal:
        return QStringLiteral("ON NORMAL");
    case OnLogin:
        return QStringLiteral("ON LOGIN");
    case OnLoginSyncStart:
        return QStringLiteral("ON LOGIN SYNC START");
    case OnLoginSyncEnd:
        return QStringLiteral("ON LOGIN SYNC END");
    case OnWake:
        return QStringLiteral("ON WAKE");
    case OnRecovery:
        return QStringLiteral("ON RECOVERY");
    case OnFlushWithAck:
        return QStringLiteral("ON FLUSH WITH ACK");
    case OnFlushNoAck:
        return QStringLiteral("ON FLUSH NO ACK");
    case OnSenderValidation:
        return QStringLiteral("ON SENDER VALIDATION");
    case NotAvailable:
        return QStringLiteral("NOT AVAILABLE");
    default:
        return QStringLiteral("Unknown");
    }
}

bool isMlsOnlyReason(int reason)
{
    return reason == ReasonMlsHardReset || reason == ReasonMlsSoftReset || reason == ReasonMlsSuspended;
}

void registerMetaTypes()
{
    qRegisterMetaType<KorvoThreadState>("KorvoThreadState");
    qRegisterMetaType<KorvoServiceState>("KorvoServiceState");
    qRegisterMetaType<int>("KorvoApplicationState");
    qRegisterMetaType<KorvoStatusReason>("KorvoStatusReason");
}

QString logPrefix()
{
    const QThread *thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    return QStringLiteral("MESSAGE SERVICE: ") + name + QStringLiteral(", ");
}

} // namespace KorvoMessageServiceTypes
} // namespace KorvoCore
