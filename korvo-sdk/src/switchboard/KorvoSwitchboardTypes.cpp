#include "switchboard/KorvoSwitchboardTypes.h"

#include "switchboard/KorvoDeviceSyncList.h"
#include "switchboard/KorvoInboxArrival.h"
#include "switchboard/KorvoTypingActivity.h"

#include "transport/KorvoSocketRequestContext.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>

namespace KorvoCore::KorvoSwitchboardTypes {

QString linkStateName(int state)
{
    switch (state) {
    case SBUninitialized: return QStringLiteral("Uninitialized");
    case SBLoggingIn: return QStringLiteral("Logging In");
    case SBConnected: return QStringLiteral("Connected");
    case SBLoggedIn: return QStringLiteral("Logged In");
    case SBLoginFailure: return QStringLiteral("Login Failure");
    case SBLoggedOut: return QStringLiteral("Logged Out");
    case SBDisconnected: return QStringLiteral("Disconnected");
    case SBSyncWait: return QStringLiteral("Sync Wait");
    case SBSyncResume: return QStringLiteral("Sync Resume");
    default: return QStringLiteral("Unknown");
    }
}

QString sessionStatusText(int status)
{
    static const char *const texts[] = {
        QT_TRANSLATE_NOOP("QObject", "Login timeout"),
        QT_TRANSLATE_NOOP("QObject", "Login authentication failed"),
        QT_TRANSLATE_NOOP("QObject", "Logout User"),
        QT_TRANSLATE_NOOP("QObject", "Session Opened"),
        QT_TRANSLATE_NOOP("QObject", "Session Sync Wait"),
        QT_TRANSLATE_NOOP("QObject", "Session Sync Resume"),
        QT_TRANSLATE_NOOP("QObject", "Session Sync End"),
        QT_TRANSLATE_NOOP("QObject", "Sender Validation Error"),
        QT_TRANSLATE_NOOP("QObject", "Network Error"),
    };
    if (status < 0 || status > 8)
        return QCoreApplication::translate("QObject", "Unknown");
    return QCoreApplication::translate("QObject", texts[status]);
}

QString kickReasonText(int code)
{
    static const char *const texts[] = {
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Unknown reason or error."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Password Changed."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "User Suspended."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "SSO Reauthentication Required."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "SSO Migration Required."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Switchboard session token refresh required."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Device Suspended."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Login Rate Limited."),
        QT_TRANSLATE_NOOP("KorvoSwitchboardThread", "Client version update required."),
    };
    const int index = (code >= 1 && code <= 8) ? code : 0;
    return QCoreApplication::translate("KorvoSwitchboardThread", texts[index]);
}

QString deviceTypeName(int type)
{
    static const char *const names[] = {"iPhone", "Andoid", "macOS", "Linux", "Windows"};
    if (type < 0 || type > 4)
        return QString();
    return QString::fromLatin1(names[type]);
}

QString logoutReason(int options)
{
    QString reason;
    if (options & SBLogoffSilent)
        reason += QStringLiteral("silent,");
    if (options & SBLogoffNoFlush)
        reason += QStringLiteral("noflush");
    return reason;
}

QString webSocketUrl(const QString &url)
{
    // The link maps its URL the way every socket request does.
    return KorvoSocketRequestContext::socketUrlFor(url);
}

QString kindLogName(int kind)
{
    switch (kind) {
    case 2: return QStringLiteral("kDeviceSync");
    case 3: return QStringLiteral("kVinfo");
    case 4: return QStringLiteral("kDeleteUser");
    case 6: return QStringLiteral("kContactSync");
    case 7: return QStringLiteral("kNewSettings");
    case 11: return QStringLiteral("kDownloadMessage");
    case 12: return QStringLiteral("kSyncEnd");
    case 13: return QStringLiteral("kContactBackup");
    case 14: return QStringLiteral("kAlert");
    case 15: return QStringLiteral("kNetworkUpdate");
    case 17: return QStringLiteral("kDeviceAdd");
    case 18: return QStringLiteral("kDeviceVerification");
    case 20: return QStringLiteral("kSendConfirmation");
    default: return QStringLiteral("Unknown Message( id = %1 )").arg(kind);
    }
}

quint32 backoffDelay(quint32 n, quint32 random)
{
    const quint32 e = std::max<quint32>(n, 1) + 1;
    const auto range = quint64(std::pow(2.0, double(e)) - 2.0);
    return quint32(2 + (quint64(random) * range >> 32));
}

void registerMetaTypes()
{
    qRegisterMetaType<KorvoServiceState>("KorvoServiceState");
    qRegisterMetaType<SBSessionError>("SBSessionError");
    qRegisterMetaType<SBSessionStatus>("SBSessionStatus");
    qRegisterMetaType<SBPresenceStatus>("SBPresenceStatus");
    qRegisterMetaType<SBLogoffOptionsMask>("SBLogoffOptionsMask");
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
    qRegisterMetaType<KorvoInboxArrivalPtr>();
    qRegisterMetaType<KorvoDeviceSyncList>();
    qRegisterMetaType<KorvoTypingActivity>();
    qRegisterMetaType<KorvoTypingSubscriptionResponses>();
}

} // namespace KorvoCore::KorvoSwitchboardTypes
